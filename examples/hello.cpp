// A small C++ program to try the driver on. From the top of the tree, after
// the build (MOXDIR names the staged installation the driver runs from):
//   MOXDIR=$PWD/build/stage build/stage/bin/orv++ -v -c examples/hello.cpp && nm hello.o
#include <cstdio>

int main()
{
    std::puts("Hello, world!");
    return 0;
}
