# Profiling start file of the stand-in installation (-pg), assembled by the
# stand-in `as`.
	.file	"gcrt0.s"
# | program entry with profiling: starts the profiler and calls main
	.text
	.globl	start
start:
	call	main
