/* probe.c - a program with what each hardening measure acts on: a local
 * array (stack protector), a copy whose bound the compiler knows (fortified
 * call). Built once without the hardening, to show that the check sees each
 * measure missing. */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  char copy[16];
  const char* text = argc > 1 ? argv[1] : "probe";
  strncpy(copy, text, (size_t)argc + sizeof copy - 2);
  copy[sizeof copy - 1] = '\0';
  return puts(copy) < 0;
}
