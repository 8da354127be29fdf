# Profiling start file of the staged installation (-pg), assembled by the
# host assembler: the program entry calls main.
	.file	"gcrt0.s"
	.text
	.globl	start
start:
	call	main
