// Input of real_code_bench.py, read as C++: the heaviest Boost
// preprocessor unit of the tests (sequences over 100 and 256 elements).
#include <boost/preprocessor/seq/filter.hpp>
#include <boost/preprocessor/seq/fold_left.hpp>
#include <boost/preprocessor/seq/for_each.hpp>
#include <boost/preprocessor/seq/for_each_i.hpp>
#include <boost/preprocessor/seq/transform.hpp>
#include <boost/preprocessor/seq/enum.hpp>
#include <boost/preprocessor/seq/size.hpp>
#include <boost/preprocessor/seq/elem.hpp>
#include <boost/preprocessor/seq/reverse.hpp>
#include <boost/preprocessor/repetition/repeat.hpp>
#include <boost/preprocessor/arithmetic/inc.hpp>
#include <boost/preprocessor/logical/bool.hpp>
#include <boost/preprocessor/logical/not.hpp>
#include <boost/preprocessor/cat.hpp>
#define SEQ_ITEM(z, n, data) (n)
#define SEQ100 BOOST_PP_REPEAT(100, SEQ_ITEM, ~)
#define SEQ256 BOOST_PP_REPEAT(256, SEQ_ITEM, ~)
#define NONZERO(s, data, elem) BOOST_PP_BOOL(elem)
filter: BOOST_PP_SEQ_ENUM(BOOST_PP_SEQ_FILTER(NONZERO, ~, SEQ100))
#define COUNT(s, state, elem) BOOST_PP_INC(state)
fold: BOOST_PP_SEQ_FOLD_LEFT(COUNT, 0, SEQ256)
#define DECLARE(r, data, elem) int BOOST_PP_CAT(data, elem) = elem;
for_each: BOOST_PP_SEQ_FOR_EACH(DECLARE, v, SEQ256)
#define INDEXED(r, data, i, elem) data[i] = elem;
for_each_i: BOOST_PP_SEQ_FOR_EACH_I(INDEXED, a, SEQ100)
#define NEXT(s, data, elem) BOOST_PP_INC(elem)
transform: BOOST_PP_SEQ_ENUM(BOOST_PP_SEQ_TRANSFORM(NEXT, ~, SEQ256))
size: BOOST_PP_SEQ_SIZE(SEQ256) BOOST_PP_SEQ_ELEM(255, SEQ256)
reverse: BOOST_PP_SEQ_ENUM(BOOST_PP_SEQ_REVERSE(SEQ256))
