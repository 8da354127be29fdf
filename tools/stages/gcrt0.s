# Profiling start file of the staged installation (-pg), assembled by the
# host assembler: the program entry names main, in a
# directive every target's assembler takes.
	.file	"gcrt0.s"
	.text
	.globl	start
start:
	.dc.a	main
