/*
 * Tests drive the demangler from tables of mangled name, option bits and expected text, where a
 * null expected text means the call must fail. Helpers turn each result into a std::string,
 * printing a null result as "(null)", so table rows compare with a single EXPECT_EQ. Further tests
 * cover the callback and Java entry points, the length and depth limits, hostile inputs and
 * constructor and destructor classification. test_parser builds a demangle_parser over vectors
 * sized from demangle_init_info, so tests can inspect parse trees, build trees by hand and print
 * them, including cyclic or malformed ones.
 */
#include "support/demangle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace orv;

namespace {

// The backtrace printer's options.
constexpr int P = DM_ITANIUM | DM_VERBOSE | DM_QUALIFIERS | DM_PARAMETERS;
// Java-style output: dotted names, with the return type written after the parameter list, as in
// "java.lang.String.length()int".
constexpr int JAVA = DM_PARAMETERS | DM_JAVA | DM_RETURN_AFTER;

// One table row; the same mangled name appears in several rows with different options.
struct demangle_case {
    const char *mangled;
    int options;
    const char *expected;  // null: the name does not demangle
};

// The returned text is released with free, so it is malloc'd and owned by the caller; a null
// result becomes "(null)" so that mismatches print readably.
std::string demangled(const char *mangled, int options)
{
    char *text = demangle_symbol(mangled, options);
    std::string result = text != nullptr ? text : "(null)";
    free(text);
    return result;
}

void check_cases(const demangle_case *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        const demangle_case &c = cases[i];
        // The hex options in the message tell apart rows that share a mangled name.
        EXPECT_EQ(demangled(c.mangled, c.options), c.expected != nullptr ? c.expected : "(null)")
            << c.mangled << " with options 0x" << std::hex << c.options;
    }
}

// With options 0 the name prints without parameters or qualifiers ("Foo::get"), and constructor
// and destructor variants such as C4 and D5 print like the common ones. DM_RETURN_DROP omits the
// return type, and DM_RETURN_AFTER writes it after the parameters, as in "f<int>()void".
const demangle_case basic_cases[] = {
    {"_Z1fv", P, "f()"},
    {"_ZN3foo3barEi", P, "foo::bar(int)"},
    {"_ZN3foo3barEi", 0, "foo::bar"},
    {"_ZN3foo3barEi", DM_QUALIFIERS | DM_ITANIUM, "foo::bar"},
    {"_ZNK3Foo3getEv", P, "Foo::get() const"},
    {"_ZNK3Foo3getEv", 0, "Foo::get"},
    {"_ZNVK1A1fEv", P, "A::f() const volatile"},
    {"_ZNKR1A1fEv", P, "A::f() const &"},
    {"_ZNO1A1fEv", P, "A::f() &&"},
    {"_ZN3FooC1Ev", P, "Foo::Foo()"},
    {"_ZN3FooC2Ev", P, "Foo::Foo()"},
    {"_ZN3FooC4Ev", P, "Foo::Foo()"},
    {"_ZN3FooD0Ev", P, "Foo::~Foo()"},
    {"_ZN3FooD5Ev", P, "Foo::~Foo()"},
    {"_ZN3FooIiEC2Ev", P, "Foo<int>::Foo()"},
    {"_ZN1AC1ERKS_", P, "A::A(A const&)"},
    {"_ZN1BCI11AEi", P, "B::A(int)"},
    {"_ZN3foo3barES_", P, "foo::bar(foo)"},
    {"_ZSt4cout", P, "std::cout"},
    {"_ZN12_GLOBAL__N_11fEv", P, "(anonymous namespace)::f()"},
    {"_ZTVN12_GLOBAL__N_11AE", P, "vtable for (anonymous namespace)::A"},
    {"_ZN1A1fB5cxx11Ev", P, "A::f[abi:cxx11]()"},
    {"_ZN1AUt_E", P, "A::{unnamed type#1}"},
    {"_ZN1AUt0_E", P, "A::{unnamed type#2}"},
    {"_ZN2nsL1xE", P, "ns::x"},
    {"_ZL3barv", P, "bar()"},
    {"_Z1fIiEvT_S_", P, "void f<int>(int, f)"},
    {"_Z1fIiEvv", P, "void f<int>()"},
    {"_Z1fIiEvv", P | DM_RETURN_DROP, "f<int>()"},
    {"_Z1fIiEvv", DM_PARAMETERS | DM_RETURN_AFTER, "f<int>()void"},
    {"_Z3fooIiEPFivEv", DM_PARAMETERS | DM_RETURN_AFTER, "foo<int>()int (*)()"},
    {"_Z3fooIiEPFivEv", DM_PARAMETERS | DM_RETURN_DROP, "foo<int>()"},
    {"_Z1fIiEvv", 0, "f<int>"},
    {"_ZN1A1fIiEEvT_", P, "void A::f<int>(int)"},
    {"_ZNK1A1fIiEEiT_", P, "int A::f<int>(int) const"},
};

// Covers builtin codes, qualifiers, arrays, pointers to members, function types with exception
// specs and vectors. A bare type such as "i" demangles only with DM_TYPES. In the collapsing rows
// any lvalue reference wins: "_Z1fIOiEvRT_" applies & to int&& and yields int&.
const demangle_case type_cases[] = {
    {"_Z1fabcdefghijlmnostvwxyz", P,
     "f(signed char, bool, char, double, long double, float, __float128, unsigned char, int, "
     "unsigned int, long, unsigned long, __int128, unsigned __int128, short, unsigned short, "
     "void, wchar_t, long long, unsigned long long, ...)"},
    {"_Z1fDfDdDeDhDuDsDiDn", P,
     "f(decimal32, decimal64, decimal128, half, char8_t, char16_t, char32_t, decltype(nullptr))"},
    {"_Z1fDaDc", P, "f(auto, decltype(auto))"},
    {"_Z1fPKc", P, "f(char const*)"},
    {"_Z1fPVKrPi", P, "f(int* restrict const volatile*)"},
    {"_Z1fRiOi", P, "f(int&, int&&)"},
    {"_Z1fCdGd", P, "f(double _Complex, double _Imaginary)"},
    {"_Z1fU3fooi", P, "f(int foo)"},
    {"_Z1fu3foo", P, "f(foo)"},
    {"_Z1fPFivE", P, "f(int (*)())"},
    {"_Z1fRA3_i", P, "f(int (&) [3])"},
    {"_Z1fA_i", P, "f(int [])"},
    {"_Z1fPA10_i", P, "f(int (*) [10])"},
    {"_Z1fRKA10_i", P, "f(int const (&) [10])"},
    {"_Z1fA2_A3_i", P, "f(int [2][3])"},
    {"_Z1fPA3_PFvvE", P, "f(void (* (*) [3])())"},
    {"_Z1fM1Ai", P, "f(int A::*)"},
    {"_Z1fM1AFivE", P, "f(int (A::*)())"},
    {"_Z1fM1AKFivE", P, "f(int (A::*)() const)"},
    {"_Z1fM1AKFvvRE", P, "f(void (A::*)() const &)"},
    {"_Z1fM1AFvvOE", P, "f(void (A::*)() &&)"},
    {"_Z1fPDoFvvE", P, "f(void (*)() noexcept)"},
    {"_Z1fIiEvPDOLb1EEFvvE", P, "void f<int>(void (*)() noexcept(true))"},
    {"_Z1fPDwiEFvvE", P, "f(void (*)() throw(int))"},
    {"_Z1fPDxFvvE", P, "f(void (*)() transaction_safe)"},
    {"_Z1fDv4_f", P, "f(float __vector(4))"},
    {"_Z1fDv_Li4E_f", P, "f(float __vector(4))"},
    {"_Z1fDn", P, "f(decltype(nullptr))"},
    {"_Z1fDFi16_s", P, "f(_Fract, short)"},
    {"_Z1fDF2l16s", P, "f(_Sat long _Accum)"},
    {"_Z1fPFPFivEvE", P, "f(int (*(*)())())"},
    {"_Z1fPFPFivEiE", P, "f(int (*(*)(int))())"},
    {"_Z1fPFvPFvvEE", P, "f(void (*)(void (*)()))"},
    {"_Z1fFvvE", P, "f(void ())"},
    {"_Z1fPFvzE", P, "f(void (*)(...))"},
    {"_Z1fPFYvvE", P, "f(void (*)())"},
    {"i", DM_TYPES, "int"},
    {"PKc", DM_TYPES, "char const*"},
    {"A10_i", DM_TYPES, "int [10]"},
    {"N3foo3barE", DM_TYPES, "foo::bar"},
    {"i", 0, nullptr},
    {"_Z1fIRiEvOT_", P, "void f<int&>(int&)"},
    {"_Z1fIOiEvRT_", P, "void f<int&&>(int&)"},
    {"_Z1fIOiEvOT_", P, "void f<int&&>(int&&)"},
    {"_Z1fIiEvOT_", P, "void f<int>(int&&)"},
    // Collapsing goes on until the target is no reference.
    {"_Z1fRORi", P, "f(int&)"},
    {"_Z1fROOi", P, "f(int&)"},
    {"_Z1fOOOi", P, "f(int&&)"},
    {"_Z1fIRiEvOOT_", P, "void f<int&>(int&)"},
    {"_Z1fIOiEvROT_", P, "void f<int&&>(int&)"},
    {"_Z1fIORiEvT_", P, "void f<int&>(int&)"},
};

// DM_VERBOSE, part of P, expands "Ss" to the full basic_string. Without it the short name is used,
// yet a constructor still prints the full name, because the constructor's name is the class's own
// name.
const demangle_case abbreviation_cases[] = {
    {"_ZNSs4sizeEv", DM_PARAMETERS, "std::string::size()"},
    {"_ZNSs4sizeEv", 0, "std::string::size"},
    {"_ZNSs4sizeEv", P,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::size()"},
    {"_ZNSsC1Ev", DM_PARAMETERS,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string()"},
    {"_ZNSaIcED1Ev", P, "std::allocator<char>::~allocator()"},
    {"_ZNSdD0Ev", DM_PARAMETERS,
     "std::basic_iostream<char, std::char_traits<char> >::~basic_iostream()"},
    {"_ZNSoC1Ev", DM_PARAMETERS,
     "std::basic_ostream<char, std::char_traits<char> >::basic_ostream()"},
    {"_ZNSiD2Ev", DM_PARAMETERS,
     "std::basic_istream<char, std::char_traits<char> >::~basic_istream()"},
    {"_Z1fSi", DM_PARAMETERS, "f(std::istream)"},
    {"_Z1fSo", DM_PARAMETERS, "f(std::ostream)"},
    {"_Z1fSbIcE", DM_PARAMETERS, "f(std::basic_string<char>)"},
    {"Ss", DM_TYPES, "std::string"},
    {"Ss", DM_TYPES | DM_VERBOSE,
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> >"},
};

const demangle_case special_cases[] = {
    {"_ZTV3Foo", P, "vtable for Foo"},
    {"_ZTT1B", P, "VTT for B"},
    {"_ZTI3Foo", P, "typeinfo for Foo"},
    {"_ZTS1A", P, "typeinfo name for A"},
    {"_ZTF1A", P, "typeinfo fn for A"},
    {"_ZTSPKd", P, "typeinfo name for double const*"},
    {"_ZTJN4java4lang6StringE", P, "java Class for java::lang::String"},
    {"_ZThn8_N1B1fEv", P, "non-virtual thunk to B::f()"},
    {"_ZTv0_n12_N1B1fEv", P, "virtual thunk to B::f()"},
    {"_ZTcv0_n12_h8_N1B1fEv", P, "covariant return thunk to B::f()"},
    {"_ZTC1B0_1A", P, "construction vtable for A-in-B"},
    {"_ZTH1x", P, "TLS init function for x"},
    {"_ZTW1x", P, "TLS wrapper function for x"},
    {"_ZTAXtl1ALi1EEE", P, "template parameter object for A{1}"},
    {"_ZGVZ1fvE1x", P, "guard variable for f()::x"},
    {"_ZGVZ1fvE1x", 0, "guard variable for f()::x"},
    {"_ZGR1x", P, "reference temporary #0 for x"},
    {"_ZGR1x2", P, "reference temporary #2 for x"},
    {"_ZGA1fv", P, "hidden alias for f()"},
    {"_ZGTt1fv", P, "transaction clone for f()"},
    {"_ZGTn1fv", P, "non-transaction clone for f()"},
    {"_ZGr5_a$Sb", P, "java resource a/b"},
    {"_ZGr8_x$_y$$z", P, "java resource x.y$z"},
    {"_GLOBAL__I_foo", P, "global constructors keyed to foo"},
    {"_GLOBAL_$D_bar", P, "global destructors keyed to bar"},
    {"_GLOBAL_$D$bar", P, nullptr},
    {"_GLOBAL__D__Z1fv", P, "global destructors keyed to f()"},
    {"_GLOBAL__I__ZTV1A", P, "global constructors keyed to vtable for A"},
};

// Discriminators such as "_0" and "__12_" leave no trace in the output. Default-argument scopes
// count from #1 for "d_" and #2 for "d0_". Lambdas count the same way, with "UlvE_" giving #1 and
// "UlvE0_" giving #2.
const demangle_case local_and_lambda_cases[] = {
    {"_ZZ1fvE1x_0", P, "f()::x"},
    {"_ZZ1fvE1x__12_", P, "f()::x"},
    {"_ZZ1fvEs", P, "f()::string literal"},
    {"_ZZ1fvEs_1", P, "f()::string literal"},
    {"_ZZ1fiEd_NKUlvE_clEv", P, "f(int)::{default arg#1}::{lambda()#1}::operator()() const"},
    {"_ZZ1fiEd0_1x", P, "f(int)::{default arg#2}::x"},
    {"_ZZ4mainENKUlvE_clEv", P, "main::{lambda()#1}::operator()() const"},
    {"_ZZ4mainENKUlvE0_clEv", P, "main::{lambda()#2}::operator()() const"},
    {"_ZZZ4mainENKUlvE_clEvENKUliE_clEi", P,
     "main::{lambda()#1}::operator()() const::{lambda(int)#1}::operator()(int) const"},
    {"_ZZ1fvENKUlT_E_clIiEEDaS_", P, "auto f()::{lambda(auto:1)#1}::operator()<int>(int) const"},
    {"_ZZ1fvEN1A1gEv", P, "f()::A::g()"},
    {"_ZZ1fvENK1A1gEv", P, "f()::A::g() const"},
    {"_ZZ1fvENK1A1gEv", 0, "f()::A::g"},
    {"_ZGVZN1A1fEvE1x", P, "guard variable for A::f()::x"},
    {"_ZGVZZ1fvENK1A1gEvE1x", P, "guard variable for f()::A::g() const::x"},
    {"_ZZ1fIiEvvE1x", P, "f<int>()::x"},
    {"_ZN1AUlvE_E", P, "A::{lambda()#1}"},
};

// A template operator< or operator<< gets a space before its argument list, so the output never
// shows "<<<int>". "v2" names a vendor operator by its source name, and "li" gives a literal
// operator.
const demangle_case operator_cases[] = {
    {"_ZN1AplERKS_", P, "A::operator+(A const&)"},
    {"_ZN1AcviEv", P, "A::operator int()"},
    {"_ZN1AcvT_IiEEv", P, "A::operator int<int>()"},
    {"_ZN1AcvPT_IiEEv", P, "A::operator int*<int>()"},
    {"_ZN1AnwEm", P, "A::operator new(unsigned long)"},
    {"_ZN1AdaEPv", P, "A::operator delete[](void*)"},
    {"_ZN1AixEi", P, "A::operator[](int)"},
    {"_ZN1AaSERKS_", P, "A::operator=(A const&)"},
    {"_ZN1AssERKS_", P, "A::operator<=>(A const&)"},
    {"_ZN1AawEv", P, "A::operator co_await()"},
    {"_ZN1AclEv", P, "A::operator()()"},
    {"_ZN1AptEv", P, "A::operator->()"},
    {"_ZN1AltIiEEvv", P, "void A::operator< <int>()"},
    {"_ZN1AlsIiEEvv", P, "void A::operator<< <int>()"},
    {"_ZN1Av23fooEv", P, "A::operator foo()"},
    {"_Zli3_kmy", P, "operator\"\" _km(unsigned long long)"},
    {"_ZN1AonplEv", P, "A::operator+()"},
};

// Literals print in source form: int bare, unsigned with 'u', long with 'l', 'n' as a minus sign.
// Other types print as a cast, floats as bracketed hex text, and an enum as "(E)5". Empty packs
// ("J" with no arguments then "E") vanish from the argument list.
const demangle_case template_cases[] = {
    {"_Z1fILb1EEvv", P, "void f<true>()"},
    {"_Z1fILb0EEvv", P, "void f<false>()"},
    {"_Z1fILi5EEvv", P, "void f<5>()"},
    {"_Z1fILj5EEvv", P, "void f<5u>()"},
    {"_Z1fILin3EEvv", P, "void f<-3>()"},
    {"_Z1fILl5EEvv", P, "void f<5l>()"},
    {"_Z1fILm5EEvv", P, "void f<5ul>()"},
    {"_Z1fILx5EEvv", P, "void f<5ll>()"},
    {"_Z1fILy5EEvv", P, "void f<5ull>()"},
    {"_Z1fILc65EEvv", P, "void f<(char)65>()"},
    {"_Z1fILbn1EEvv", P, "void f<(bool)-1>()"},
    {"_Z1fILf3f800000EEvv", P, "void f<(float)[3f800000]>()"},
    {"_Z1fILdn1EEvv", P, "void f<(double)-[1]>()"},
    {"_Z1fIL1E5EEvv", P, "void f<(E)5>()"},
    {"_Z1fILDnEEvv", P, "void f<decltype(nullptr)>()"},
    {"_Z1fIL_Z1gvEEvv", P, "void f<g()>()"},
    {"_Z1fILZ1gvEEvv", P, "void f<g()>()"},
    {"_Z1fIJidEEvDpT_", P, "void f<int, double>(int, double)"},
    {"_Z1fIJEEvv", P, "void f<>()"},
    {"_Z1fIJEiEvv", P, "void f<int>()"},
    {"_Z1fIiJEEvv", P, "void f<int>()"},
    {"_Z1fIEvv", P, "void f<>()"},
    {"_Z1fI1AIS0_EEvv", P, "void f<A<A> >()"},
    {"_Z1fI1A1BIS0_S0_E1BIS2_S2_EEvv", P, "void f<A, B<A, A>, B<B<A, A>, B<A, A> > >()"},
    {"_ZN1AIiE1fEv", P, "A<int>::f()"},
};

// Comparisons print inside an extra pair of parentheses. "sZ" on a template pack prints the pack's
// argument count (2 for int, double). On a function parameter pack it keeps the sizeof... form,
// and "sP" counts the arguments it lists.
const demangle_case expression_cases[] = {
    {"_Z1fIiEDTplfp_fp_ET_", P, "decltype ({parm#1}+{parm#1}) f<int>(int)"},
    {"_Z1fIiEvDTstT_E", P, "void f<int>(decltype (sizeof (int)))"},
    {"_Z1fIiEvDTszfp_E", P, "void f<int>(decltype (sizeof {parm#1}))"},
    {"_Z1fIiEvDTppfp_E", P, "void f<int>(decltype ({parm#1}++))"},
    {"_Z1fIiEvDTpp_fp_E", P, "void f<int>(decltype (++{parm#1}))"},
    {"_Z1fIiEvDTclL_Z1gvEEE", P, "void f<int>(decltype (g()))"},
    {"_Z1fIiEvDTcl1gfp_EE", P, "void f<int>(decltype (g({parm#1})))"},
    {"_Z1fIiEDTixfp_Li0EET_", P, "decltype ({parm#1}[0]) f<int>(int)"},
    {"_Z1fIiEDTdtfp_1xET_", P, "decltype ({parm#1}.x) f<int>(int)"},
    {"_Z1fIiEDTptfp_1xET_", P, "decltype ({parm#1}->x) f<int>(int)"},
    {"_Z1fIiEDTqufp_fp_fp_ET_", P, "decltype ({parm#1}?{parm#1} : {parm#1}) f<int>(int)"},
    {"_Z1fIiEDTgtfp_fp_ET_", P, "decltype (({parm#1}>{parm#1})) f<int>(int)"},
    {"_Z1fIiEDTscT_fp_ET_", P, "decltype (static_cast<int>({parm#1})) f<int>(int)"},
    {"_Z1fIiEDTcvT_fp_ET_", P, "decltype ((int){parm#1}) f<int>(int)"},
    {"_Z1fIiEDTcvT__fp_fp_EET_", P, "decltype ((int)({parm#1}, {parm#1})) f<int>(int)"},
    {"_Z1fIJiiEEDTflplfp_EDpT_", P, "decltype ((...+{parm#1})) f<int, int>(int, int)"},
    {"_Z1fIJiiEEDTfrplfp_EDpT_", P, "decltype (({parm#1}+...)) f<int, int>(int, int)"},
    {"_Z1fIJiiEEDTfLplLi0Efp_EDpT_", P, "decltype (((0)+...+{parm#1})) f<int, int>(int, int)"},
    {"_Z1fIJidEEDTsZT_EDpT_", P, "decltype (2) f<int, double>(int, double)"},
    // A function parameter pack has no template argument to count.
    {"_Z1fIiEDTsZfp_ET_", P, "decltype (sizeof...{parm#1}) f<int>(int)"},
    {"_Z1fIiEDTsPT_iEET_", P, "decltype (2) f<int>(int)"},
    {"_Z1fIiEDTtwfp_ET_", P, "decltype (throw {parm#1}) f<int>(int)"},
    {"_Z1fIiEDTtrET_", P, "decltype (throw) f<int>(int)"},
    {"_Z1fIiEDTilfp_fp_EET_", P, "decltype ({{parm#1}, {parm#1}}) f<int>(int)"},
    {"_Z1fIiEDTtlT_fp_EET_", P, "decltype (int{{parm#1}}) f<int>(int)"},
    {"_Z1fIiEDTnw_T_EES0_", P, "decltype (new int) f<int>(int)"},
    {"_Z1fIiEDTnw_T_piEET_", P, "decltype (new int()) f<int>(int)"},
    {"_Z1fIiEDTnwfp__T_piLi1EEET_", P, "decltype (new ({parm#1}) int(1)) f<int>(int)"},
    {"_Z1fIiEDTgsnw_T_EET_", P, "decltype (::new int) f<int>(int)"},
    {"_Z1fIiEDTadsrT_1xET_", P, "decltype (&int::x) f<int>(int)"},
    // Scopes not resolved yet: qualifier levels up to 'E', or a type then levels.
    {"_Z1fIiEDTsr1aE1bET_", P, "decltype (a::b) f<int>(int)"},
    {"_Z1fIiEDTsr1a1bIT_EE1cET_", P, "decltype (a::b<int>::c) f<int>(int)"},
    {"_Z1fIiEDTsr1aE1bIT_EET_", P, "decltype (a::b<int>) f<int>(int)"},
    {"_Z1fIiEDTgssr1aE1bET_", P, "decltype (::a::b) f<int>(int)"},
    {"_Z1fIiEDTsrNT_1a1bE1cET_", P, "decltype (int::a::b::c) f<int>(int)"},
    {"_Z1fIiEDTsrNT_IcE1aE1bET_", P, "decltype (int<char>::a::b) f<int>(int)"},
    {"_Z1fIiEDTonplET_", P, "decltype (operator+) f<int>(int)"},
    {"_Z1fIiEDTngfp_ET_", P, "decltype (-{parm#1}) f<int>(int)"},
    {"_Z1fIiEDTv13fooLi1EET_", P, "decltype (operator foo(1)) f<int>(int)"},
    {"_Z1fIiEDTspfp_ET_", P, "decltype ({parm#1}...) f<int>(int)"},
    {"_Z1fIiEvDTfpTE", P, "void f<int>(decltype (this))"},
    {"_Z1fIiEvDTfp0_E", P, "void f<int>(decltype ({parm#2}))"},
    {"_Z1fIiEvDTadL_Z1gvEE", P, "void f<int>(decltype (&(g())))"},
    {"_Z1fIiEvDTadL_ZN1A1gEvEE", P, "void f<int>(decltype (&A::g))"},
    {"_Z1fIiEvAplLi1ELi2E_i", P, "void f<int>(int [(1)+(2)])"},
};

// Clone suffixes print as "[clone ...]" with P and are dropped with options 0. Several suffixes
// give several brackets, while a bare trailing dot or ".Foo" makes the whole name fail.
const demangle_case clone_cases[] = {
    {"_Z1f.constprop.0", P, "f [clone .constprop.0]"},
    {"_Z1f.constprop.0", 0, "f"},
    {"_Z1fv.part.0", P, "f() [clone .part.0]"},
    {"_Z1fv.cold", P, "f() [clone .cold]"},
    {"_Z1fv.123", P, "f() [clone .123]"},
    {"_Z1fv.isra.0.constprop.1", P, "f() [clone .isra.0] [clone .constprop.1]"},
    {"_ZN1A1xE.lto_priv.0", P, "A::x [clone .lto_priv.0]"},
    {"_ZL5Argv0.1", P, "Argv0 [clone .1]"},
    {"_ZL5Argv0.1", 0, "Argv0"},
    {"_Z1fv.", P, nullptr},
    {"_Z1fv.Foo", P, nullptr},
};

// In Java mode "J" marks the return type, a pointer parameter prints as the pointee type,
// JArray<w> prints as char[], and the first escaped name prints as shown only in Java mode. With P
// the same name prints unchanged in C++ style.
const demangle_case java_cases[] = {
    {"_ZN4java4lang6String6lengthEJiv", JAVA, "java.lang.String.length()int"},
    {"_ZN4java4lang6Object8hashCodeEJxv", JAVA, "java.lang.Object.hashCode()long"},
    {"_ZN4java4lang6String5valueEJP6JArrayIwEv", JAVA, "java.lang.String.value()char[]"},
    {"_ZN3foo3barEPibc", JAVA, "foo.bar(int, boolean, byte)"},
    {"_ZN8a__U41_b1fEv", JAVA, "aAb.f()"},
    {"_ZN9a__U4e01_1fEv", JAVA, "a__U4e01_.f()"},
    {"_ZN3Foo$3barEv", JAVA, "Foo.bar()"},
    {"_ZN8a__U41_b1fEv", P, "a__U41_b::f()"},
};

// Long real-world names: standard-library templates, nested lambdas and
// function pointers returning function pointers.
const demangle_case real_world_cases[] = {
    {"_ZSt4endlIcSt11char_traitsIcEERSt13basic_ostreamIT_T0_ES6_", P,
     "std::basic_ostream<char, std::char_traits<char> >& std::endl<char, std::char_traits<char> "
     ">(std::basic_ostream<char, std::char_traits<char> >&)"},
    {"_ZSt7forwardIRiEOT_RNSt16remove_referenceIS1_E4typeE", P,
     "int& std::forward<int&>(std::remove_reference<int&>::type&)"},
    {"_ZNSt6vectorIiSaIiEE9push_backERKi", P,
     "std::vector<int, std::allocator<int> >::push_back(int const&)"},
    {"_ZNSt3mapIiSsSt4lessIiESaISt4pairIKiSsEEEixERS3_", P,
     "std::map<int, std::basic_string<char, std::char_traits<char>, std::allocator<char> >, "
     "std::less<int>, std::allocator<std::pair<int const, std::basic_string<char, "
     "std::char_traits<char>, std::allocator<char> > > > >::operator[](int const&)"},
    {"_ZNSt3mapIiSsSt4lessIiESaISt4pairIKiSsEEEixERS3_", DM_PARAMETERS,
     "std::map<int, std::string, std::less<int>, std::allocator<std::pair<int const, "
     "std::string> > >::operator[](int const&)"},
    {"_ZNSt8functionIFvRiEEC1ERKS2_", P,
     "std::function<void (int&)>::function(std::function<void (int&)> const&)"},
    {"_ZNSt10unique_ptrIiSt14default_deleteIiEED1Ev", P,
     "std::unique_ptr<int, std::default_delete<int> >::~unique_ptr()"},
    {"_ZNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEE6insertEN9__ext_cxx17__normal_"
     "iteratorIPwS4_EEw",
     P,
     "std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> "
     ">::insert(__ext_cxx::__normal_iterator<wchar_t*, std::__cxx11::basic_string<wchar_t, "
     "std::char_traits<wchar_t>, std::allocator<wchar_t> > >, wchar_t)"},
    {"_ZStrsIcSt11char_traitsIcESaIcEERSt13basic_istreamIT_T0_ES7_RNSt7__cxx1112basic_"
     "stringIS4_S5_T1_EE",
     P,
     "std::basic_istream<char, std::char_traits<char> >& std::operator>><char, "
     "std::char_traits<char>, std::allocator<char> >(std::basic_istream<char, "
     "std::char_traits<char> >&, std::__cxx11::basic_string<char, std::char_traits<char>, "
     "std::allocator<char> >&)"},
    {"_ZSt11make_uniqueIN4llvm7jitlink9LinkGraphEJRA1_KcNS0_6TripleEiNS0_7support10"
     "endiannessEDnEENSt8__detail9_MakeUniqIT_E15__single_objectEDpOT0_",
     P,
     "std::__detail::_MakeUniq<llvm::jitlink::LinkGraph>::__single_object "
     "std::make_unique<llvm::jitlink::LinkGraph, char const (&) [1], llvm::Triple, int, "
     "llvm::support::endianness, decltype(nullptr)>(char const (&) [1], llvm::Triple&&, int&&, "
     "llvm::support::endianness&&, decltype(nullptr)&&)"},
    {"_ZTSZN4llvm7objcopy3elf9ELFWriterINS_6object7ELFTypeILNS_7support10endiannessE0ELb0EEEE8"
     "finalizeEvEUlRKNS1_11SectionBaseEE0_",
     P,
     "typeinfo name for llvm::objcopy::elf::ELFWriter<llvm::object::ELFType<"
     "(llvm::support::endianness)0, false> >::finalize()::{lambda(llvm::objcopy::elf::"
     "SectionBase const&)#2}"},
    {"_ZZZN1A1fEvENKUlvE_clEvENKUlPFPFivEvEE_clES4_", P,
     "A::f()::{lambda()#1}::operator()() const::{lambda(int (*(*)())())#1}::operator()(int "
     "(*(*)())()) const"},
    {"_Z3getIiEPFPFivEvEv", P, "int (*(*get<int>())())()"},
    // A closure type in a local name is one substitution candidate, not two.
    {"_ZSt16__insertion_sortIPPN4llvm7DDGNodeEN9__ext_cxx5__ops15_Iter_comp_iterIZNS0_30"
     "AbstractDependenceGraphBuilderINS0_19DataDependenceGraphEE14createPiBlocksEvEUlS2_S2_E_"
     "EEEvT_SC_T0_",
     P,
     "void std::__insertion_sort<llvm::DDGNode**, __ext_cxx::__ops::_Iter_comp_iter<llvm::"
     "AbstractDependenceGraphBuilder<llvm::DataDependenceGraph>::createPiBlocks()::{lambda("
     "llvm::DDGNode*, llvm::DDGNode*)#1}> >(llvm::DDGNode**, llvm::DDGNode**, __ext_cxx::"
     "__ops::_Iter_comp_iter<llvm::AbstractDependenceGraphBuilder<llvm::DataDependenceGraph>::"
     "createPiBlocks()::{lambda(llvm::DDGNode*, llvm::DDGNode*)#1}>)"},
    // ... and a reference to a local class prints after the whole name.
    {"_ZN4llvm12handleErrorsIJZNKS_6object13ELFObjectFileINS1_7ELFTypeILNS_7support10"
     "endiannessE0ELb0EEEE15getSectionIndexENS1_11DataRefImplEEUlRKNS_13ErrorInfoBaseEE_EEENS_"
     "5ErrorESD_DpOT_",
     P,
     "llvm::Error llvm::handleErrors<llvm::object::ELFObjectFile<llvm::object::ELFType<(llvm::"
     "support::endianness)0, false> >::getSectionIndex(llvm::object::DataRefImpl) const::{"
     "lambda(llvm::ErrorInfoBase const&)#1}>(llvm::Error, llvm::object::ELFObjectFile<llvm::"
     "object::ELFType<(llvm::support::endianness)0, false> >::getSectionIndex(llvm::object::"
     "DataRefImpl) const::{lambda(llvm::ErrorInfoBase const&)#1}&&)"},
    {"_ZN4llvm6detail18UniqueFunctionBaseIvJNS_9StringRefENS_3AnyEEE15CallbacksHolderIZNS_"
     "14ChangeReporterINS_7IRDataTINS_6DCDataEEEE25registerRequiredCallbacksERNS_28Pass"
     "InstrumentationCallbacksEEUlS2_S3_E_SD_vE9CallbacksE",
     P,
     "llvm::detail::UniqueFunctionBase<void, llvm::StringRef, llvm::Any>::CallbacksHolder<llvm"
     "::ChangeReporter<llvm::IRDataT<llvm::DCData> >::registerRequiredCallbacks(llvm::Pass"
     "InstrumentationCallbacks&)::{lambda(llvm::StringRef, llvm::Any)#1}, llvm::Change"
     "Reporter<llvm::IRDataT<llvm::DCData> >::registerRequiredCallbacks(llvm::Pass"
     "InstrumentationCallbacks&)::{lambda(llvm::StringRef, llvm::Any)#1}, void>::Callbacks"},
    {"_ZN1A3getEv", P, "A::get()"},
    {"_Z3getIiEPFPFPFivEvEvEv", P, "int (*(*(*get<int>())())())()"},
    // Dependent names in enable_if conditions: "std::is_signed<T>::value".
    {"_ZN4llvm10checkedAddIiEENSt9enable_ifIXsr3std9is_signedIT_EE5valueENS_8OptionalIS2_EEE4"
     "typeES2_S2_",
     P,
     "std::enable_if<std::is_signed<int>::value, llvm::Optional<int> >::type "
     "llvm::checkedAdd<int>(int, int)"},
    {"_ZN4llvm10hash_valueIjEENSt9enable_ifIXsr19is_integral_or_enumIT_EE5valueENS_9hash_"
     "codeEE4typeES2_",
     P,
     "std::enable_if<is_integral_or_enum<unsigned int>::value, llvm::hash_code>::type "
     "llvm::hash_value<unsigned int>(unsigned int)"},
    {"_ZN4llvmlsINS_18raw_string_ostreamEA2_cEENSt9enable_ifIXaantsr3std12is_referenceIT_EE5"
     "valuesr3std10is_base_ofINS_11raw_ostreamES4_EE5valueEOS4_E4typeES6_RKT0_",
     P,
     "std::enable_if<(!std::is_reference<llvm::raw_string_ostream>::value)&&std::is_base_of<"
     "llvm::raw_ostream, llvm::raw_string_ostream>::value, llvm::raw_string_ostream&&>::type "
     "llvm::operator<< <llvm::raw_string_ostream, char [2]>(llvm::raw_string_ostream&&, char "
     "const (&) [2])"},
    {"_ZN4llvm17make_filter_rangeIRKNS_10BasicBlockESt8functionIFbRKNS_11InstructionEEEEENS_14"
     "iterator_rangeINS_20filter_iterator_implIDTclsr3stdE5beginclsr3stdE7declvalIRT_EEEET0_"
     "NS_6detail15fwd_or_bidi_tagISE_E4typeEEEEEOSC_SF_",
     P,
     "llvm::iterator_range<llvm::filter_iterator_impl<decltype (std::begin(std::declval<llvm::"
     "BasicBlock const&>())), std::function<bool (llvm::Instruction const&)>, llvm::detail::fwd_"
     "or_bidi_tag<decltype (std::begin(std::declval<llvm::BasicBlock const&>()))>::type> > "
     "llvm::make_filter_range<llvm::BasicBlock const&, std::function<bool (llvm::Instruction "
     "const&)> >(llvm::BasicBlock const&, std::function<bool (llvm::Instruction const&)>)"},
};

// Invalid names of every shape.
const demangle_case invalid_cases[] = {
    {"", P, nullptr},
    {"main", P, nullptr},
    {"_", P, nullptr},
    {"_Z", P, nullptr},
    {"_Z1", P, nullptr},
    {"_Z2f", P, nullptr},
    {"_Z0f", P, nullptr},
    {"_Zn1f", P, nullptr},
    {"_Z99999999999f", P, nullptr},
    {"_Z1fQ", P, nullptr},
    {"_Z1fk", P, nullptr},
    {"_Z1fp", P, nullptr},
    {"_Z1fq", P, nullptr},
    {"_Z1fv.", P, nullptr},
    {"_ZN3foo3bar", P, nullptr},
    {"_ZN3foo3barES0_", P, nullptr},
    {"_Z1fS_", P, nullptr},
    {"_Z1fS99999999999_", P, nullptr},
    {"_Z1fT_", P, nullptr},
    {"_Z1fIiEvT0_", P, nullptr},
    {"_Z1fIiEvTn1_", P, nullptr},
    {"_ZN1AcvT_Ev", P, nullptr},
    {"_ZN3FooD3Ev", P, nullptr},
    {"_ZN3FooC6Ev", P, nullptr},
    {"_ZC1Ev", P, nullptr},
    {"_ZTX3Foo", P, nullptr},
    {"_ZGX1x", P, nullptr},
    {"_ZThN1B1fEv", P, nullptr},
    {"_ZTCin1_1A", P, nullptr},
    {"_ZGr1_", P, nullptr},
    {"_ZGr4_a$x", P, nullptr},
    {"_ZGr9_abc", P, nullptr},
    {"_Z1fILiEEvv", P, nullptr},
    {"_Z1fILinEEvv", P, nullptr},
    {"_Z1fILb1E", P, nullptr},
    {"_Z1fIiEDTcl", P, nullptr},
    {"_Z1fPFvE", P, nullptr},
    {"_Z1fA", P, nullptr},
    {"_Z1fM1A", P, nullptr},
    {"_Z1fDv_", P, nullptr},
    {"_Z1fDq", P, nullptr},
    {"_Z1fU", P, nullptr},
    {"_Z1fuq", P, nullptr},
    {"_ZZ1fvE", P, nullptr},
    {"_ZZ1fv1x", P, nullptr},
    {"_ZZ1fvE1x_", P, nullptr},
    {"_ZZ1fvEdn1_1x", P, nullptr},
    {"_ZN1AUt", P, nullptr},
    {"_ZN1AUlE_E", P, nullptr},
    {"_ZN1AUlvEE", P, nullptr},
    {"_ZN1AUx_E", P, nullptr},
    {"_ZNE", P, nullptr},
    {"_ZNI1AEE", P, nullptr},
    {"_ZNM1AE", P, nullptr},
    {"_ZN1AqqEv", P, nullptr},
    {"_ZN1A1fB", P, nullptr},
    {"_GLOBAL__X_foo", P, nullptr},
    {"_GLOBAL__I_", P, nullptr},
    {"_GLOBAL_.I.foo", P, nullptr},
    {"_Z1fiQ", P, nullptr},
    {"_Z1fIiEDTfpn1_ET_", P, nullptr},
    {"_Z1fIiEDTgtfp_ET_", P, nullptr},
    {"_Z1fIiEDTv23fooET_", P, nullptr},
    {"_Z1fIiEDTnw_T_xE", P, nullptr},
    {"_Z1fIiEDTzzET_", P, nullptr},
    {"_Z1fIiEDTsr1aET_", P, nullptr},
    {"_Z1fIiEDTsr1a", P, nullptr},
    {"_Z1fIiEDTsr1aonplE1bET_", P, nullptr},
    {"_Z1fIiEDTsrNT_1aET_", P, nullptr},
};

// Each table test runs its rows through check_cases, and gtest reports every failing row rather
// than only the first.
TEST(Demangle, Basics)
{
    check_cases(basic_cases, std::size(basic_cases));
}
TEST(Demangle, Types)
{
    check_cases(type_cases, std::size(type_cases));
}
TEST(Demangle, StandardAbbreviations)
{
    check_cases(abbreviation_cases, std::size(abbreviation_cases));
}
TEST(Demangle, SpecialNames)
{
    check_cases(special_cases, std::size(special_cases));
}
TEST(Demangle, LocalNamesAndLambdas)
{
    check_cases(local_and_lambda_cases, std::size(local_and_lambda_cases));
}
TEST(Demangle, Operators)
{
    check_cases(operator_cases, std::size(operator_cases));
}
TEST(Demangle, TemplatesAndLiterals)
{
    check_cases(template_cases, std::size(template_cases));
}
TEST(Demangle, Expressions)
{
    check_cases(expression_cases, std::size(expression_cases));
}
TEST(Demangle, CloneSuffixes)
{
    check_cases(clone_cases, std::size(clone_cases));
}
TEST(Demangle, Java)
{
    check_cases(java_cases, std::size(java_cases));
}
// These rows cover substitution counting for closure types inside local names, references to a
// local class, and dependent names in enable_if conditions.
TEST(Demangle, RealWorldNames)
{
    check_cases(real_world_cases, std::size(real_world_cases));
}
// The rows cover empty or truncated input, numbers that are bad or out of range, and substitution
// or template-parameter references past what exists. Also included are unknown codes and
// special-name letters, constructor and destructor kinds that do not exist, malformed literals,
// local names and unnamed types, and bad _GLOBAL_ and clone forms.
TEST(Demangle, InvalidNamesGiveNull)
{
    check_cases(invalid_cases, std::size(invalid_cases));
}

// Null input gives null, or 0 from constructor_kind, rather than failing some other way.
TEST(Demangle, NullInputGivesNull)
{
    EXPECT_EQ(demangle_symbol(nullptr, P), nullptr);
    EXPECT_EQ(demangle_java_symbol(nullptr), nullptr);
    EXPECT_EQ(constructor_kind(nullptr), 0);
}

// Removing both flags from P leaves every real-world result unchanged.
TEST(Demangle, QualifierAndItaniumFlagsChangeNothing)
{
    for (const demangle_case &c : real_world_cases)
        EXPECT_EQ(demangled(c.mangled, P), demangled(c.mangled, P & ~(DM_QUALIFIERS | DM_ITANIUM)));
}

// Joins the pieces handed to the callback and records the length of each piece.
struct collected {
    std::string text;
    std::vector<size_t> pieces;
};

void collect(const char *text, size_t length, void *opaque)
{
    collected *c = static_cast<collected *>(opaque);
    // Each piece must be NUL-terminated right after its length, so the callback can treat it as a
    // C string.
    EXPECT_EQ(text[length], '\0');
    c->text.append(text, length);
    c->pieces.push_back(length);
}

TEST(Demangle, CallbackGetsPiecesOfAtMost255)
{
    // Picks the longest expected text so that the output must be split into several pieces.
    const demangle_case *longest = &real_world_cases[0];
    for (const demangle_case &c : real_world_cases)
        if (strlen(c.expected) > strlen(longest->expected))
            longest = &c;
    ASSERT_GT(strlen(longest->expected), 255u);
    collected c;
    ASSERT_EQ(demangle_symbol_cb(longest->mangled, P, collect, &c), 1);
    EXPECT_EQ(c.text, longest->expected);
    ASSERT_GE(c.pieces.size(), 2u);
    // Every piece except the last is exactly 255 bytes: for a 600-byte result the pieces are 255,
    // 255 and 90.
    for (size_t i = 0; i + 1 < c.pieces.size(); i++)
        EXPECT_EQ(c.pieces[i], 255u);
    EXPECT_LE(c.pieces.back(), 255u);

    collected none;
    // D3 is not a destructor kind, so this returns 0; what the callback may have received is not
    // checked.
    EXPECT_EQ(demangle_symbol_cb("_ZN3FooD3Ev", P, collect, &none), 0);
    collected java;
    EXPECT_EQ(demangle_java_symbol_cb("_ZN4java4lang6String6lengthEJiv", collect, &java), 1);
    EXPECT_EQ(java.text, "java.lang.String.length()int");
    char *text = demangle_java_symbol("_ZN3foo3barEPibc");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "foo.bar(int, boolean, byte)");
    free(text);
}

TEST(Demangle, LongTextsAreRefusedUnlessTheDepthLimitIsLifted)
{
    // "_Z" + "1018" + 1018 letters is 1024 characters and demangles; one more letter, 1025
    // characters, fails unless DM_NO_DEPTH_LIMIT is set.
    std::string at_limit = "_Z1018" + std::string(1018, 'a');
    std::string over = "_Z1019" + std::string(1019, 'a');
    ASSERT_EQ(at_limit.size(), 1024u);
    ASSERT_EQ(over.size(), 1025u);
    EXPECT_EQ(demangled(at_limit.c_str(), P), std::string(1018, 'a'));
    EXPECT_EQ(demangled(over.c_str(), P), "(null)");
    EXPECT_EQ(demangled(over.c_str(), P | DM_NO_DEPTH_LIMIT), std::string(1019, 'a'));
    int ctor, dtor;
    std::string long_ctor = "_ZN1019" + std::string(1019, 'a') + "C1Ev";
    // The 1030-character constructor name is refused by classify_structor, which takes no option
    // to lift the limit.
    EXPECT_EQ(classify_structor(long_ctor.c_str(), &ctor, &dtor), 0);
}

TEST(Demangle, DeepPrintingFails)
{
    std::string deep = "_Z1f" + std::string(1100, 'P') + "i";
    std::string fine = "_Z1f" + std::string(1000, 'P') + "i";
    // Even with the depth limit lifted, printing 1100 nested pointers fails, while 1000 still
    // print as "int" followed by 1000 stars.
    EXPECT_EQ(demangled(deep.c_str(), P | DM_NO_DEPTH_LIMIT), "(null)");
    EXPECT_EQ(demangled(fine.c_str(), P), "f(int" + std::string(1000, '*') + ")");
}

// Returns the mangled reference to substitution k: "S_" for 0, otherwise k-1 in base 36 with
// digits 0-9 then A-Z. k=1 gives "S0_"; k=37 gives v=36, which loops to "10", so the result is
// "S10_".
std::string substitution_ref(int k)
{
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (k == 0)
        return "S_";
    std::string id;
    for (int v = k - 1; v > 0 || id.empty(); v /= 36)
        id.insert(id.begin(), digits[v % 36]);
    return "S" + id + "_";
}

TEST(Demangle, HostileInputEndsQuickly)
{
    // Each level refers twice to the one before: the text would double with
    // every level, and the print budget ends it.
    std::string sharing = "_Z1fI1A";
    for (int n = 1; n <= 60; n++)
        sharing += "1BI" + substitution_ref(2 * n - 1) + substitution_ref(2 * n - 1) + "E";
    sharing += "Evv";
    // The other inputs are 100000 nested pointers and 20000 nested packs; negations, local names
    // and templates nested thousands deep are added below.
    std::vector<std::string> inputs = {
        sharing,
        "_Z1f" + std::string(100000, 'P') + "i",
        "_Z1fI" + std::string(20000, 'J') + "i" + std::string(20000, 'E') + "Ev",
    };
    std::string negations = "_Z1fIiEvDT";
    for (int i = 0; i < 20000; i++)
        negations += "ng";
    inputs.push_back(negations + "fp_E");
    std::string locals = "_Z";
    for (int i = 0; i < 5000; i++)
        locals += "Z1fvE";
    inputs.push_back(locals + "1x");
    std::string templates = "_Z1f";
    for (int i = 0; i < 3000; i++)
        templates += "1AI";
    inputs.push_back(templates + "i" + std::string(3000, 'E') + "v");
    auto start = std::chrono::steady_clock::now();
    for (const std::string &input : inputs) {
        // Every hostile input must fail both with and without the depth limit, so the limit alone
        // is not what stops them.
        EXPECT_EQ(demangled(input.c_str(), P | DM_NO_DEPTH_LIMIT), "(null)");
        EXPECT_EQ(demangled(input.c_str(), P), "(null)");
    }
    // Generous: a hang or exponential blow-up would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// Constructors C1 to C5 give kinds 1 to 5. Destructors D0, D1 and D2 give 1, 2 and 3, while D4 and
// D5 give 4 and 5, and D3 gives no kind. Template, const and local names are classified by their
// final component.
TEST(Demangle, ClassifiesConstructorsAndDestructors)
{
    struct {
        const char *mangled;
        int ctor, dtor;
    } cases[] = {
        {"_ZN3FooC1Ev", 1, 0},    {"_ZN3FooC2Ei", 2, 0},    {"_ZN3FooC3Ev", 3, 0},
        {"_ZN3FooC4Ev", 4, 0},    {"_ZN3FooC5Ev", 5, 0},    {"_ZN3FooD0Ev", 0, 1},
        {"_ZN3FooD1Ev", 0, 2},    {"_ZN3FooD2Ev", 0, 3},    {"_ZN3FooD4Ev", 0, 4},
        {"_ZN3FooD5Ev", 0, 5},    {"_ZN3FooIiEC2Ev", 2, 0}, {"_ZNK3FooD1Ev", 0, 2},
        {"_ZZ1fvEN1AC1Ev", 1, 0}, {"_ZN3foo3barEv", 0, 0},  {"_ZN3FooD3Ev", 0, 0},
        {"_Z1fv", 0, 0},          {"main", 0, 0},
    };
    for (const auto &c : cases) {
        // Starting at -1 shows that both outputs are written, with 0, even when the name is no
        // constructor or destructor.
        int ctor = -1, dtor = -1;
        EXPECT_EQ(classify_structor(c.mangled, &ctor, &dtor), c.ctor != 0 || c.dtor != 0)
            << c.mangled;
        EXPECT_EQ(ctor, c.ctor) << c.mangled;
        EXPECT_EQ(dtor, c.dtor) << c.mangled;
        EXPECT_EQ(constructor_kind(c.mangled), c.ctor) << c.mangled;
        EXPECT_EQ(destructor_kind(c.mangled), c.dtor) << c.mangled;
    }
}

// A parser over caller-owned arrays, as demangle_init_info describes.
struct test_parser {
    demangle_parser p;
    std::vector<component_node> components;
    std::vector<component_node *> substitutions;

    test_parser(const std::string &text, int options)
    {
        demangle_init_info(text.c_str(), options, text.size(), &p);
        components.resize((size_t)p.component_capacity + 1);
        substitutions.resize((size_t)p.substitution_capacity + 1);
        p.components = components.data();
        p.substitutions = substitutions.data();
    }
};

TEST(DemangleParser, InitInfoSizesTheArrays)
{
    demangle_parser p;
    const char *text = "_Z1fv";
    demangle_init_info(text, DM_PARAMETERS, 5, &p);
    EXPECT_EQ(p.cursor, text);
    EXPECT_EQ(p.end, text + 5);
    EXPECT_EQ(p.options, DM_PARAMETERS);
    // For 5 characters: 10 components, twice the length, and 5 substitutions, once the length.
    EXPECT_EQ(p.component_capacity, 10);
    EXPECT_EQ(p.substitution_capacity, 5);
    EXPECT_EQ(p.used_components, 0);
    EXPECT_EQ(p.used_substitutions, 0);
    EXPECT_EQ(p.last_name, nullptr);
}

TEST(DemangleParser, SimpleFunctionTree)
{
    std::string text = "_Z1fv";
    test_parser t(text, DM_PARAMETERS);
    component_node *root = demangle_mangled_name(&t.p, 1);
    ASSERT_NE(root, nullptr);
    // Shape: a typed name whose left is the name "f" and whose right is a function type with no
    // return type. Its argument list has both operands null, because "v" means no parameters.
    ASSERT_EQ(root->kind, COMP_TYPED_NAME);
    component_node *name = root->u.pair.left;
    ASSERT_EQ(name->kind, COMP_NAME);
    EXPECT_EQ(std::string(name->u.name.text, (size_t)name->u.name.length), "f");
    component_node *type = root->u.pair.right;
    ASSERT_EQ(type->kind, COMP_FUNCTION_TYPE);
    EXPECT_EQ(type->u.pair.left, nullptr);
    ASSERT_EQ(type->u.pair.right->kind, COMP_ARGUMENT_LIST);
    EXPECT_EQ(type->u.pair.right->u.pair.left, nullptr);
    EXPECT_EQ(type->u.pair.right->u.pair.right, nullptr);
}

TEST(DemangleParser, NestedNameCandidates)
{
    std::string text = "_ZN3foo3barEv";
    test_parser t(text, DM_PARAMETERS);
    component_node *root = demangle_mangled_name(&t.p, 1);
    ASSERT_NE(root, nullptr);
    component_node *name = root->u.pair.left;
    ASSERT_EQ(name->kind, COMP_QUALIFIED_NAME);
    // Only the prefix "foo" becomes a substitution candidate; the full function name foo::bar is
    // not added.
    ASSERT_EQ(t.p.used_substitutions, 1);
    EXPECT_EQ(t.p.substitutions[0], name->u.pair.left);
    EXPECT_EQ(std::string(name->u.pair.left->u.name.text, 3), "foo");

    std::string literal = "_Z1fILi3EEvv";
    test_parser l(literal, DM_PARAMETERS);
    root = demangle_mangled_name(&l.p, 1);
    ASSERT_NE(root, nullptr);
    component_node *tmpl = root->u.pair.left;
    ASSERT_EQ(tmpl->kind, COMP_TEMPLATE);
    // The first template argument is the left operand of the argument list, and a literal pairs a
    // builtin type with its digits as a name.
    component_node *arg = tmpl->u.pair.right->u.pair.left;
    ASSERT_EQ(arg->kind, COMP_LITERAL);
    EXPECT_EQ(arg->u.pair.left->kind, COMP_BUILTIN_TYPE);
    EXPECT_EQ(std::string(arg->u.pair.right->u.name.text, 1), "3");
}

// Depth 1 is "FvvE", and each further level wraps the text as a function type returning the
// previous one: depth 2 is "FFvvEvE".
std::string nested_function_types(int depth)
{
    std::string text = "FvvE";
    for (int i = 1; i < depth; i++)
        text = "F" + text + "vE";
    return text;
}

TEST(DemangleParser, FunctionTypeNestingLimit)
{
    std::string ok = nested_function_types(2049);
    std::string deep = nested_function_types(2050);
    test_parser a(ok, 0);
    // 2049 levels parse and 2050 do not, unless DM_NO_DEPTH_LIMIT lifts that limit.
    EXPECT_NE(demangle_type(&a.p), nullptr);
    test_parser b(deep, 0);
    EXPECT_EQ(demangle_type(&b.p), nullptr);
    test_parser c(deep, DM_NO_DEPTH_LIMIT);
    EXPECT_NE(demangle_type(&c.p), nullptr);
}

TEST(DemangleParser, NestingLimitHoldsWithoutDepthLimit)
{
    std::string ok = std::string(DEMANGLE_MAX_NESTING - 1, 'P') + "i";
    std::string deep = std::string(DEMANGLE_MAX_NESTING, 'P') + "i";
    test_parser a(ok, DM_NO_DEPTH_LIMIT);
    EXPECT_NE(demangle_type(&a.p), nullptr);
    test_parser b(deep, DM_NO_DEPTH_LIMIT);
    // DEMANGLE_MAX_NESTING is a separate cap: at that many pointer levels parsing fails even with
    // DM_NO_DEPTH_LIMIT, and one level fewer still parses.
    EXPECT_EQ(demangle_type(&b.p), nullptr);
}

TEST(DemangleParser, ExhaustedArraysFail)
{
    std::string text = "_ZN3foo3barEv";
    test_parser t(text, DM_PARAMETERS);
    // Three components are too few for the name, the qualified name, the function type and its
    // arguments together.
    t.p.component_capacity = 3;
    EXPECT_EQ(demangle_mangled_name(&t.p, 1), nullptr);
    test_parser s(text, DM_PARAMETERS);
    // With no room for a substitution, recording "foo" fails and so does the whole parse.
    s.p.substitution_capacity = 0;
    EXPECT_EQ(demangle_mangled_name(&s.p, 1), nullptr);
}

TEST(DemangleParser, MakeAndFillComponents)
{
    std::string text = "x";
    test_parser t(text, 0);
    // The text "x" gives a capacity of 2 components, and this name uses the first.
    component_node *name = make_name_component(&t.p, "abc", 3);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(make_name_component(&t.p, "abc", 0), nullptr);
    EXPECT_EQ(make_name_component(&t.p, nullptr, 1), nullptr);
    EXPECT_EQ(make_component(&t.p, COMP_QUALIFIED_NAME, name, nullptr), nullptr);
    EXPECT_EQ(make_component(&t.p, COMP_POINTER, nullptr, nullptr), nullptr);
    EXPECT_EQ(make_component(&t.p, COMP_ARRAY_TYPE, name, nullptr), nullptr);
    EXPECT_EQ(make_component(&t.p, COMP_NAME, name, name), nullptr);
    EXPECT_EQ(make_component(&t.p, COMP_CTOR, name, name), nullptr);
    // The rejected calls above used no entries, so CONST, which takes a null operand, gets the
    // second entry.
    EXPECT_NE(make_component(&t.p, COMP_CONST, nullptr, nullptr), nullptr);
    // The array (2 entries for a text of one character, plus the test's spare) is full.
    EXPECT_EQ(make_component(&t.p, COMP_POINTER, name, nullptr), nullptr);

    component_node node;
    // The fill functions reject a null node, an empty name, a negative argument count, a null
    // name, and constructor kinds outside 1 to 5 or destructor kind 0.
    EXPECT_EQ(fill_name_component(nullptr, "a", 1), 0);
    EXPECT_EQ(fill_name_component(&node, "a", 0), 0);
    EXPECT_EQ(fill_name_component(&node, "a", 1), 1);
    EXPECT_EQ(fill_extended_operator(&node, -1, name), 0);
    EXPECT_EQ(fill_extended_operator(&node, 1, nullptr), 0);
    EXPECT_EQ(fill_extended_operator(&node, 1, name), 1);
    EXPECT_EQ(fill_ctor_component(&node, 0, name), 0);
    EXPECT_EQ(fill_ctor_component(&node, 6, name), 0);
    EXPECT_EQ(fill_ctor_component(&node, 5, nullptr), 0);
    EXPECT_EQ(fill_ctor_component(&node, 5, name), 1);
    EXPECT_EQ(fill_dtor_component(&node, 0, name), 0);
    EXPECT_EQ(fill_dtor_component(&node, 1, name), 1);
}

TEST(DemanglePrinter, PrintsCallerBuiltTrees)
{
    std::string text = "0123456789";
    test_parser t(text, 0);
    component_node *scope = make_name_component(&t.p, "ns", 2);
    component_node *name = make_name_component(&t.p, "value", 5);
    component_node *qualified = make_component(&t.p, COMP_QUALIFIED_NAME, scope, name);
    component_node *pointer = make_component(&t.p, COMP_POINTER, qualified, nullptr);
    component_node *constant = make_component(&t.p, COMP_CONST, pointer, nullptr);
    ASSERT_NE(constant, nullptr);

    size_t allocated = 99;
    // The requested size is reported back adjusted: 100 requested yields 128, and 0 with DM_JAVA
    // yields 16.
    char *printed = demangle_print_to_buffer(0, constant, 100, &allocated);
    ASSERT_NE(printed, nullptr);
    EXPECT_STREQ(printed, "ns::value* const");
    EXPECT_EQ(allocated, 128u);
    free(printed);
    printed = demangle_print_to_buffer(DM_JAVA, constant, 0, &allocated);
    ASSERT_NE(printed, nullptr);
    // Java mode prints the scope with '.' and leaves out the pointer.
    EXPECT_STREQ(printed, "ns.value const");
    EXPECT_EQ(allocated, 16u);
    free(printed);

    // A template parameter with no template in scope cannot print.
    component_node *param = make_component(&t.p, COMP_POINTER, scope, nullptr);
    // components[0] is the "ns" node; turning it into template parameter 0 gives the pointer an
    // operand that has no template to resolve it against.
    param->u.pair.left = &t.components[0];
    t.components[0].kind = COMP_TEMPLATE_PARAM;
    t.components[0].u.number.number = 0;
    EXPECT_EQ(demangle_print_to_buffer(0, param, 0, &allocated), nullptr);
    // On failure no buffer is kept, so the reported size is 0.
    EXPECT_EQ(allocated, 0u);
    collected c;
    EXPECT_EQ(demangle_print_cb(0, param, collect, &c), 0);
    EXPECT_EQ(demangle_print_cb(0, nullptr, collect, &c), 0);
}

TEST(DemanglePrinter, CyclicAndMalformedTreesFail)
{
    std::string text = "0123456789";
    test_parser t(text, 0);
    component_node *name = make_name_component(&t.p, "x", 1);
    component_node *pointer = make_component(&t.p, COMP_POINTER, name, nullptr);
    // The pointer now points at itself; printing must return null rather than loop.
    pointer->u.pair.left = pointer;
    size_t allocated;
    EXPECT_EQ(demangle_print_to_buffer(0, pointer, 0, &allocated), nullptr);
    // An lvalue reference over an rvalue reference that refers to itself.
    component_node *rvalue = make_component(&t.p, COMP_RVALUE_REFERENCE, name, nullptr);
    rvalue->u.pair.left = rvalue;
    component_node *lvalue = make_component(&t.p, COMP_REFERENCE, rvalue, nullptr);
    // Reference collapsing walks through the rvalue reference, which refers to itself, so that
    // walk too must end with failure.
    EXPECT_EQ(demangle_print_to_buffer(0, lvalue, 0, &allocated), nullptr);

    // Operands a kind needs, taken away after the node was made.
    const int kinds[] = {COMP_UNARY,    COMP_BINARY,         COMP_TRINARY,    COMP_LITERAL,
                         COMP_TEMPLATE, COMP_QUALIFIED_NAME, COMP_LOCAL_NAME, COMP_TYPED_NAME};
    for (int kind : kinds) {
        component_node node;
        memset(&node, 0, sizeof node);
        node.kind = kind;
        node.u.pair.left = name;
        // Each of these kinds needs a right operand; with only the left set, printing fails for
        // every one.
        EXPECT_EQ(demangle_print_to_buffer(0, &node, 0, &allocated), nullptr) << kind;
    }
    component_node bare_pointer = {};
    bare_pointer.kind = COMP_POINTER;
    EXPECT_EQ(demangle_print_to_buffer(0, &bare_pointer, 0, &allocated), nullptr);
    component_node args;
    memset(&args, 0, sizeof args);
    args.kind = COMP_BINARY_ARGS;
    args.u.pair.left = name;
    component_node op = {};
    op.kind = COMP_OPERATOR;
    op.u.oper.info = &demangle_operators[0];
    component_node binary = {};
    binary.kind = COMP_BINARY;
    binary.u.pair.left = &op;
    binary.u.pair.right = &args;
    // The operator is valid, but its argument node has no right operand.
    EXPECT_EQ(demangle_print_to_buffer(0, &binary, 0, &allocated), nullptr);
    component_node bad_name = {};
    bad_name.kind = COMP_NAME;
    // A name node with null text cannot print.
    EXPECT_EQ(demangle_print_to_buffer(0, &bad_name, 0, &allocated), nullptr);
}

TEST(DemanglePrinter, PrintsATreeTwice)
{
    std::string text = "_ZSt7forwardIRiEOT_RNSt16remove_referenceIS1_E4typeE";
    test_parser t(text, P);
    component_node *root = demangle_mangled_name(&t.p, 1);
    ASSERT_NE(root, nullptr);
    // The second print must give the same text, so printing has to leave the tree fit to print
    // again.
    for (int i = 0; i < 2; i++) {
        size_t allocated;
        char *printed = demangle_print_to_buffer(P, root, 0, &allocated);
        ASSERT_NE(printed, nullptr);
        EXPECT_STREQ(printed, "int& std::forward<int&>(std::remove_reference<int&>::type&)");
        free(printed);
    }
}

}  // namespace
