// The program file-guard, which a process that may die without a word (the
// driver under SIGKILL or the OOM killer) starts to remove its files after
// its death (platform/file_guard.h). It is started with one end of a
// sequenced-packet socket as its descriptor 0, every signal blocked, in a
// process group of its own. Each packet is a record:
//   "+MAJOR MINOR INO NAME"  NAME holds the file of that device (major and
//                            minor numbers) and inode (decimal), which the
//                            process made or is about to link there
//   "-NAME"                  NAME is no longer the process's to remove
//   "!"                      the process has released the guard
// When the socket ends (the process has ended without releasing it), each
// name still held goes if what is there is that very file, a regular file of
// this user: a file that took its place, or another user's, stays. A
// released guard removes nothing, and neither does one that cannot read its
// socket (it cannot tell whether the process has ended): each ends at once.
//
// It is started for every run that runs a stage, so it is built to start at
// once: a static program of its own, with no C library and no loader work,
// that calls the kernel directly (x86-64 and AArch64) and keeps its names
// in memory mapped for it.
#include <asm/unistd.h>
#include <linux/fcntl.h>
#include <linux/mman.h>
#include <linux/stat.h>

namespace {

using size_type = unsigned long;

// The kernel's constants that no header of its own gives to user programs
// (the same on both machines).
constexpr long kSigBlock = 0;
constexpr long kSolSocket = 1, kSoType = 3, kSockSeqpacket = 5;
constexpr long kMsgTrunc = 0x20;
constexpr long kEintr = 4, kEconnreset = 104;
constexpr unsigned kFileTypeMask = 0170000, kRegularFile = 0100000;

#if defined(__x86_64__)
long call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0)
{
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result;
}
#elif defined(__aarch64__)
long call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0)
{
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    register long x3 asm("x3") = d;
    register long x4 asm("x4") = e;
    register long x5 asm("x5") = f;
    asm volatile("svc 0"
                 : "+r"(x0)
                 : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                 : "memory");
    return x0;
}
#else
#error "file-guard calls the kernel directly: x86-64 and AArch64 only"
#endif

// A call made again while a signal interrupts it (none should: all wait).
template <class... Args>
long call_again(long number, Args... args)
{
    long result;
    while ((result = call(number, long(args)...)) == -kEintr) {
    }
    return result;
}

[[noreturn]] void finish(int status)
{
    for (;;)
        call(__NR_exit_group, status);
}

size_type length_of(const char *text)
{
    size_type length = 0;
    while (text[length] != '\0')
        length++;
    return length;
}

bool same_text(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b)
        a++, b++;
    return *a == *b;
}

void copy_bytes(char *to, const char *from, size_type count)
{
    for (size_type i = 0; i < count; i++)
        to[i] = from[i];
}

// A file held: its identity, whether it is still held, and its name (NUL
// ended) right after the entry, which is padded to 8 bytes.
struct held_file {
    unsigned long long major, minor, inode;
    unsigned size;  // of the whole entry
    unsigned held;
};

// The entries, one after the other, in memory mapped for them.
char *entries = nullptr;
size_type entries_used = 0, entries_room = 0;

held_file *entry_at(size_type offset)
{
    return reinterpret_cast<held_file *>(entries + offset);
}

// Drops the entries no longer held.
void compact()
{
    size_type kept = 0;
    for (size_type offset = 0; offset < entries_used;) {
        held_file *entry = entry_at(offset);
        unsigned size = entry->size;
        if (entry->held) {
            if (kept != offset)
                copy_bytes(entries + kept, entries + offset, size);
            kept += size;
        }
        offset += size;
    }
    entries_used = kept;
}

// Room for SIZE more bytes of entries; false when there is none (the file
// then goes unguarded).
bool make_room(size_type size)
{
    if (entries_used + size <= entries_room)
        return true;
    compact();
    if (entries_used + size <= entries_room)
        return true;
    size_type room = entries_room ? 2 * entries_room : 65536;
    while (room < entries_used + size)
        room *= 2;
    long mapped = entries == nullptr ? call(__NR_mmap, 0, long(room), PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                     : call(__NR_mremap, long(entries), long(entries_room),
                                            long(room), MREMAP_MAYMOVE);
    if (mapped < 0 && mapped > -4096)
        return false;
    entries = reinterpret_cast<char *>(mapped);
    entries_room = room;
    return true;
}

// Reads a decimal number and the blank after it from *TEXT; false when
// there is none.
bool read_number(const char **text, unsigned long long *value)
{
    const char *p = *text;
    unsigned long long number = 0;
    if (*p < '0' || *p > '9')
        return false;
    for (; *p >= '0' && *p <= '9'; p++) {
        unsigned long long next = number * 10 + unsigned(*p - '0');
        if (next / 10 != number)
            return false;
        number = next;
    }
    if (*p != ' ')
        return false;
    *value = number;
    *text = p + 1;
    return true;
}

// Holds the file of a '+' record.
void hold(const char *text)
{
    unsigned long long major, minor, inode;
    if (!read_number(&text, &major) || !read_number(&text, &minor) || !read_number(&text, &inode) ||
        *text == '\0')
        return;
    size_type length = length_of(text);
    size_type size = (sizeof(held_file) + length + 1 + 7) & ~size_type(7);
    if (!make_room(size))
        return;
    held_file *entry = entry_at(entries_used);
    entry->major = major;
    entry->minor = minor;
    entry->inode = inode;
    entry->size = unsigned(size);
    entry->held = 1;
    copy_bytes(reinterpret_cast<char *>(entry + 1), text, length + 1);
    entries_used += size;
}

// Lets go of the latest file held at NAME.
void let_go(const char *name)
{
    held_file *latest = nullptr;
    for (size_type offset = 0; offset < entries_used; offset += entry_at(offset)->size) {
        held_file *entry = entry_at(offset);
        if (entry->held && same_text(reinterpret_cast<char *>(entry + 1), name))
            latest = entry;
    }
    if (latest != nullptr)
        latest->held = 0;
}

// Removes every file still held that is what the process made there.
void remove_held()
{
    unsigned user = unsigned(call(__NR_geteuid));
    for (size_type offset = 0; offset < entries_used; offset += entry_at(offset)->size) {
        held_file *entry = entry_at(offset);
        if (!entry->held)
            continue;
        const char *name = reinterpret_cast<char *>(entry + 1);
        struct statx found;
        const unsigned wanted = STATX_TYPE | STATX_UID | STATX_INO;
        if (call_again(__NR_statx, AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, wanted, &found) != 0 ||
            (found.stx_mask & wanted) != wanted ||
            (found.stx_mode & kFileTypeMask) != kRegularFile || found.stx_uid != user ||
            found.stx_dev_major != entry->major || found.stx_dev_minor != entry->minor ||
            found.stx_ino != entry->inode)
            continue;
        call_again(__NR_unlinkat, AT_FDCWD, name, 0);
    }
}

// The longest record: the kind, three numbers with a blank after each, and
// a name of up to 4096 bytes.
constexpr size_type kRecordRoom = 1 + 3 * 21 + 4096;
char record[kRecordRoom + 1];

// How many reads that fail otherwise than EINTR end the guard.
constexpr int kReadAttempts = 16;

}  // namespace

extern "C" [[noreturn]] void file_guard_main()
{
    // Whoever started it, no signal but SIGKILL and SIGSTOP reaches it, and
    // it holds no descriptor but its socket.
    unsigned long all = ~0ul;
    call(__NR_rt_sigprocmask, kSigBlock, long(&all), 0, sizeof all);
    call(__NR_close_range, 1, long(~0u), 0);
    int type = 0;
    unsigned type_length = sizeof type;
    if (call(__NR_getsockopt, 0, kSolSocket, kSoType, long(&type), long(&type_length)) != 0 ||
        type != kSockSeqpacket)
        finish(1);
    for (int failures = 0;;) {
        // A record longer than any the process sends is cut short: it is
        // dropped rather than taken for a shorter name.
        long got = call(__NR_recvfrom, 0, long(record), long(kRecordRoom), kMsgTrunc, 0, 0);
        // The process has ended: its end of the socket is closed.
        if (got == 0 || got == -kEconnreset)
            break;
        if (got < 0) {
            if (got != -kEintr && ++failures >= kReadAttempts)
                finish(1);
            continue;
        }
        failures = 0;
        if (size_type(got) > kRecordRoom)
            continue;
        record[got] = '\0';
        if (record[0] == '!')
            finish(0);
        if (record[0] == '+')
            hold(record + 1);
        else if (record[0] == '-')
            let_go(record + 1);
    }
    remove_held();
    finish(0);
}

// The entry point: the stack aligned as a call expects it.
#if defined(__x86_64__)
asm(".text\n"
    ".globl _start\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"
    "  and $-16, %rsp\n"
    "  call file_guard_main\n"
    "  hlt\n");
#elif defined(__aarch64__)
asm(".text\n"
    ".globl _start\n"
    "_start:\n"
    "  mov x29, #0\n"
    "  mov x30, #0\n"
    "  bl file_guard_main\n");
#endif
