# Start file of the staged installation, assembled by the host assembler:
# the program entry names main, in a
# directive every target's assembler takes.
	.file	"crt0.s"
	.text
	.globl	start
start:
	.dc.a	main
