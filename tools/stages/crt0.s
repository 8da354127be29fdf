# Start file of the stand-in installation, assembled by the stand-in `as`.
	.file	"crt0.s"
# | program entry: sets up the stack and calls main
	.text
	.globl	start
start:
	call	main
