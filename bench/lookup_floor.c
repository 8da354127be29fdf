/* The floor of the -I directories series: the look-ups of the names alone.
   For each of the 1,000 headers m0.h .. m999.h, opens BASE/dI/mN.h in the
   directories d0 .. d(COUNT-1) in turn until one opens, as the search of a
   preprocessor through COUNT -I directories does, and does nothing else.

   usage: lookup_floor BASE COUNT */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    int count = atoi(argv[2]);
    char path[4096];
    for (int header = 0; header < 1000; header++)
        for (int dir = 0; dir < count; dir++) {
            snprintf(path, sizeof path, "%s/d%d/m%d.h", argv[1], dir, header);
            int fd = open(path, O_RDONLY);
            if (fd >= 0) {
                close(fd);
                break;
            }
        }
    return 0;
}
