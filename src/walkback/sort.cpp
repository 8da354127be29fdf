#include "walkback/walkback.h"

namespace orv {

static void swap_elements(char *a, char *b, size_t size)
{
    for (size_t i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Quicksort with the middle element as pivot; the smaller side recurses, the
// larger one is handled by the loop, so the depth stays logarithmic.
void walkback_sort(void *base, size_t count, size_t size,
                   int (*compare)(const void *, const void *))
{
    char *elements = static_cast<char *>(base);
    while (count > 1) {
        swap_elements(elements, elements + (count / 2) * size, size);
        size_t mid = 0;
        for (size_t i = 1; i < count; i++) {
            if (compare(elements, elements + i * size) > 0) {
                mid++;
                if (mid != i)
                    swap_elements(elements + mid * size, elements + i * size, size);
            }
        }
        if (mid != 0)
            swap_elements(elements, elements + mid * size, size);
        if (2 * mid < count) {
            walkback_sort(elements, mid, size, compare);
            elements += (mid + 1) * size;
            count = count - mid - 1;
        } else {
            walkback_sort(elements + (mid + 1) * size, count - mid - 1, size, compare);
            count = mid;
        }
    }
}

}  // namespace orv
