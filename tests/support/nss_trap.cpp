// Stands in for the machine's NSS modules (libnss_resolve.so.2 and the
// like) in a test's root: a program that loads it ends at once with status
// 99, so a run that enters the C library's name-service switch cannot pass.
// Built without the C library, so that it loads anywhere; x86-64 only, as
// the static build is.
namespace {

[[gnu::constructor, noreturn]] void EndProcess() {
  asm volatile("syscall" : : "a"(231), "D"(99) : "rcx", "r11", "memory");
  __builtin_unreachable();
}

}  // namespace
