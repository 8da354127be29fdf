#include "pxp/cpp_number.h"

namespace orv {

pp_number cpp_number_trim(pp_number number, unsigned precision)
{
    if (precision <= 64) {
        number.high = 0;
        if (precision < 64)
            number.low &= (uint64_t(1) << precision) - 1;
    } else if (precision < 128) {
        number.high &= (uint64_t(1) << (precision - 64)) - 1;
    }
    return number;
}

bool cpp_number_positive(pp_number number, unsigned precision)
{
    if (precision > 64)
        return ((number.high >> (precision - 65)) & 1) == 0;
    return ((number.low >> (precision - 1)) & 1) == 0;
}

}  // namespace orv
