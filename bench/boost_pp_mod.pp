// Input of real_code_bench.py, read as C++: the Boost preprocessor
// sequence filter over 100 elements with an arithmetic predicate
// (BOOST_PP_MOD), whose nested expansions make many millions of tokens.
#include <boost/preprocessor/seq/filter.hpp>
#include <boost/preprocessor/seq/enum.hpp>
#include <boost/preprocessor/repetition/repeat.hpp>
#include <boost/preprocessor/arithmetic/mod.hpp>
#define SEQ_ITEM(z, n, data) (n)
#define SEQ100 BOOST_PP_REPEAT(100, SEQ_ITEM, ~)
#define NOT_THIRD(s, data, elem) BOOST_PP_MOD(elem, 3)
filter_mod: BOOST_PP_SEQ_ENUM(BOOST_PP_SEQ_FILTER(NOT_THIRD, ~, SEQ100))
