// Measures the peak resident memory of one run of a program: VmHWM (KiB) read from /proc while the
// traced process stops on its way out, with its anonymous and file-backed parts at that point.
// This is the figure the program would read from its own /proc/self/status at its end.
// Usage: peak_rss PROGRAM [ARG...]   (the program's standard output goes to /dev/null)
// Prints "VMHWM RSSANON RSSFILE" on standard output; exits with the program's status.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

struct Memory {
  long high_water, anon, file;  // KiB: VmHWM, RssAnon, RssFile
};

static long Field(const char* line, const char* name) {
  size_t length = strlen(name);
  return strncmp(line, name, length) == 0 ? strtol(line + length, NULL, 10) : -1;
}

static struct Memory ReadMemory(pid_t pid) {
  struct Memory memory = {-1, -1, -1};
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (status == NULL) return memory;
  char line[256];
  while (fgets(line, sizeof line, status) != NULL) {
    long value;
    if ((value = Field(line, "VmHWM:")) >= 0) memory.high_water = value;
    if ((value = Field(line, "RssAnon:")) >= 0) memory.anon = value;
    if ((value = Field(line, "RssFile:")) >= 0) memory.file = value;
  }
  fclose(status);
  return memory;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peak_rss PROGRAM [ARG...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) {
    perror("peak_rss: fork");
    return 2;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0) _exit(126);
    close(null);
    if (ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) _exit(126);
    execvp(argv[1], argv + 1);
    fprintf(stderr, "peak_rss: cannot run %s: %s\n", argv[1], strerror(errno));
    _exit(127);
  }

  struct Memory memory = {-1, -1, -1};
  int status = 0;
  int exec_seen = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) < 0) {
      if (errno == EINTR) continue;
      perror("peak_rss: waitpid");
      return 2;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    int deliver = 0;
    if (!exec_seen && WSTOPSIG(status) == SIGTRAP) {
      // The stop after exec: the program's own address space starts here.
      exec_seen = 1;
      ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      memory = ReadMemory(pid);
    } else {
      deliver = WSTOPSIG(status);
    }
    ptrace(PTRACE_CONT, pid, NULL, (void*)(long)deliver);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return 127;
  if (memory.high_water < 0) {
    fprintf(stderr, "peak_rss: no VmHWM read for %s\n", argv[1]);
    return 2;
  }
  printf("%ld %ld %ld\n", memory.high_water, memory.anon, memory.file);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
