/* System calls and library hooks with no counterpart in the runtime yet.
   Each links, so a program that names one builds, and fails at run time
   with ENOSYS (or the error code its interface returns instead). */
#include <errno.h>
#include <signal.h>
#include <stddef.h>
#include <sys/types.h>
#include <regex.h>

static int unsupported(void)
{
    errno = ENOSYS;
    return -1;
}

/* An image is one process: there is nothing to start, wait for or signal. */
int _fork(void) { return unsupported(); }

int _execve(const char *path, char *const argv[], char *const envp[])
{
    (void)path;
    (void)argv;
    (void)envp;
    return unsupported();
}

int _wait(int *status)
{
    (void)status;
    return unsupported();
}

int _kill(int pid, int sig)
{
    (void)pid;
    (void)sig;
    return unsupported();
}

/* Descriptors are runtime file handles, which have no second number. */
int dup(int fd)
{
    (void)fd;
    return unsupported();
}

int dup2(int fd, int to)
{
    (void)fd;
    (void)to;
    return unsupported();
}

int pipe(int fds[2])
{
    (void)fds;
    return unsupported();
}

int sigprocmask(int how, const sigset_t *set, sigset_t *old)
{
    (void)how;
    (void)set;
    (void)old;
    return unsupported();
}

/* No source of random bytes until the runtime has one for cryptography. */
int getentropy(void *buffer, size_t length)
{
    (void)buffer;
    (void)length;
    return unsupported();
}

/* The C library is built without regular expressions; rpmatch asks for
   them. */
int regcomp(regex_t *re, const char *pattern, int cflags)
{
    (void)re;
    (void)pattern;
    (void)cflags;
    errno = ENOSYS;
    return REG_ESPACE;
}

int regexec(const regex_t *re, const char *text, size_t nmatch, regmatch_t match[], int eflags)
{
    (void)re;
    (void)text;
    (void)nmatch;
    (void)match;
    (void)eflags;
    errno = ENOSYS;
    return REG_NOMATCH;
}

void regfree(regex_t *re) { (void)re; }
