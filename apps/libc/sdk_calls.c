/* What only an image can show about the SDK's system calls: the calls the
   runtime has no counterpart for link and fail with ENOSYS, names of
   temporary files are on ram://, the clocks follow the runtime's, and the
   status flags stdio asks for come back. It leaves one file, kept.txt, for
   the test to look at natively. */
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/times.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include "vex/vex.h"

static const char *errnoName(int e)
{
    switch (e) {
    case 0: return "0";
    case ENOSYS: return "ENOSYS";
    case ENOENT: return "ENOENT";
    case EEXIST: return "EEXIST";
    case EPERM: return "EPERM";
    case EBADF: return "EBADF";
    case EINVAL: return "EINVAL";
    case ENOTSUP: return "ENOTSUP";
    case EISDIR: return "EISDIR";
    default: return "other";
    }
}

static void result(const char *what, int r)
{
    printf("%s -> %d %s\n", what, r, r < 0 ? errnoName(errno) : "");
}

int main(void)
{
    /* No processes, signals or entropy. */
    errno = 0;
    result("fork", fork());
    char *const argv[] = {"x", NULL};
    errno = 0;
    result("execve", execve("x", argv, argv + 1));
    int status = 0;
    errno = 0;
    result("wait", wait(&status));
    errno = 0;
    result("kill", kill(1, SIGTERM));
    errno = 0;
    sigset_t set;
    sigemptyset(&set);
    result("sigprocmask", sigprocmask(SIG_BLOCK, &set, NULL));
    unsigned char bytes[8];
    errno = 0;
    result("getentropy", getentropy(bytes, sizeof bytes));
    /* Library functions that lean on missing pieces still link. */
    printf("rpmatch -> %d\n", rpmatch("y"));
    printf("towupper -> %c\n", (char)towupper(L'q'));
    void *aligned = aligned_alloc(8, 64);
    printf("aligned_alloc 8 -> %s\n", aligned ? "block" : "null");
    free(aligned);

    /* Links: no second names on the runtime's drives. */
    FILE *f = fopen("link-a.txt", "w");
    fputs("a", f);
    fclose(f);
    errno = 0;
    result("link", link("link-a.txt", "link-b.txt"));
    errno = 0;
    result("link missing", link("link-none.txt", "link-b.txt"));
    errno = 0;
    result("link onto a file", link("link-a.txt", "link-a.txt"));
    remove("link-a.txt");

    /* A directory is moved by nobody; a file onto a directory is refused. */
    mkdir("dir-a", 0777);
    errno = 0;
    result("rename a directory", rename("dir-a", "dir-b"));
    f = fopen("file-a.txt", "w");
    fclose(f);
    errno = 0;
    result("rename a file onto a directory", rename("file-a.txt", "dir-a"));
    errno = 0;
    result("unlink a directory", unlink("dir-a"));
    remove("file-a.txt");
    remove("dir-a");

    /* Status flags of descriptors. */
    f = fopen("flags.txt", "a");
    int fl = fcntl(fileno(f), F_GETFL);
    printf("fcntl append -> %s%s\n", (fl & O_ACCMODE) == O_WRONLY ? "write-only" : "other",
           fl & O_APPEND ? " append" : "");
    int fd = dup(fileno(f));
    printf("dup -> %d %s\n", fd, fd < 0 ? errnoName(errno) : "");
    fclose(f);
    int raw = open("flags.txt", O_RDWR);
    fl = fcntl(raw, F_GETFL);
    printf("fcntl read-write -> %s\n", (fl & O_ACCMODE) == O_RDWR ? "read-write" : "other");
    FILE *again = fdopen(raw, "r+");
    printf("fdopen -> %s\n", again ? "stream" : "null");
    if (again) fclose(again);
    errno = 0;
    result("fcntl closed", fcntl(raw, F_GETFL));
    errno = 0;
    result("close closed", close(raw));
    remove("flags.txt");
    errno = 0;
    result("read bad descriptor", (int)read(77, bytes, 1));

    /* Temporary files live on ram://. */
    char *name = tmpnam(NULL);
    printf("tmpnam on ram -> %s\n", name && strncmp(name, "ram://", 6) == 0 ? "yes" : "no");
    char *other = tempnam(NULL, "pfx");
    printf("tempnam on ram -> %s\n", other && strncmp(other, "ram://pfx", 9) == 0 ? "yes" : "no");
    free(other);
    f = tmpfile();
    fputs("t", f);
    fflush(f);
    struct stat st;
    int r = fstat(fileno(f), &st);
    printf("tmpfile fstat -> %d size %ld\n", r, (long)st.st_size);
    fclose(f);

    /* The clocks are the runtime's. */
    struct timeval tv;
    int64_t utc = vexTimerGetUTC();
    r = gettimeofday(&tv, NULL);
    long long apart = (long long)tv.tv_sec * 1000 + tv.tv_usec / 1000 - utc;
    printf("gettimeofday -> %d, usec below a million %s, within a second of the runtime %s\n", r,
           tv.tv_usec >= 0 && tv.tv_usec < 1000000 ? "yes" : "no", apart >= 0 && apart < 1000 ? "yes" : "no");
    long long seconds = (long long)time(NULL) - utc / 1000;
    printf("time within a second of the runtime -> %s\n", seconds >= 0 && seconds <= 1 ? "yes" : "no");
    clock_t c0 = clock();
    struct tms tm0;
    clock_t t0 = times(&tm0);
    int64_t start = vexTimerGetMs();
    while (vexTimerGetMs() - start < 200) {
    }
    int64_t waited = vexTimerGetMs() - start;
    clock_t c1 = clock();
    long long measured = (long long)(c1 - c0) * 1000 / CLOCKS_PER_SEC;
    printf("clock follows the runtime -> %s\n", measured >= waited - 30 && measured <= waited + 30 ? "yes" : "no");
    struct tms tm1;
    clock_t t1 = times(&tm1);
    printf("times counts user time -> %s\n", t1 > t0 && tm1.tms_utime > tm0.tms_utime ? "yes" : "no");

    /* A file for the test to look at natively. */
    f = fopen("kept.txt", "w");
    fputs("kept\n", f);
    fclose(f);
    r = stat("kept.txt", &st);
    printf("stat kept -> %d mode %o size %ld\n", r, (unsigned)st.st_mode, (long)st.st_size);
    printf("sdk calls end\n");
    return 0;
}
