/* Loaded with LD_PRELOAD by scripts/check-thread-labels.sh: every process that starts a
   thread appends its command line (arguments separated by blanks) to the file named by
   VELMIRA_THREAD_PROBE_OUT, then the thread starts as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

typedef int (*CreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static void NoteThisProcess(void)
{
    const char* out = getenv("VELMIRA_THREAD_PROBE_OUT");
    if (!out)
        return;
    char cmdline[4096];
    ssize_t n = 0;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        n = read(fd, cmdline, sizeof cmdline - 1);
        close(fd);
    }
    if (n < 0)
        n = 0;
    for (ssize_t i = 0; i < n; ++i)
        if (cmdline[i] == '\0')
            cmdline[i] = ' ';
    cmdline[n] = '\0';
    FILE* f = fopen(out, "a");
    if (f) {
        fprintf(f, "%s\n", cmdline);
        fclose(f);
    }
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    static CreateFn real;
    static int noted;
    if (!real)
        real = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
    if (!noted) {
        noted = 1;
        NoteThisProcess();
    }
    return real(thread, attr, start, arg);
}
