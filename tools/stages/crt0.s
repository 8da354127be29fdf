# Start file of the staged installation, assembled by the host assembler:
# the program entry calls main.
	.file	"crt0.s"
	.text
	.globl	start
start:
	call	main
