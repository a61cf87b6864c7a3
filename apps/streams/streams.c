/* Standard streams as a program on any system uses them. The first argument
   picks what to do:
     binary N  N bytes of the pattern below on standard output, through
               stdio in uneven pieces and then through write(1), and a line
               with a NUL byte in it on standard error;
     echo      standard input to standard output through fread and fwrite,
               then the byte count on standard error;
     read0     the same through read(0) and write(1).
   The pattern repeats every 1024 bytes: bytes 0 to 255, then 768 "x", so it
   holds NUL bytes and lines far longer than any log line. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char patternByte(long i)
{
    long at = i % 1024;
    return at < 256 ? (char)at : 'x';
}

static int binary(long total)
{
    static const int pieces[] = {1, 7, 255, 1, 4096, 3, 511, 512, 513, 10000, 64};
    char buf[10000];
    long done = 0;
    /* The first half through stdio's buffer ... */
    for (int k = 0; done < total / 2; k = (k + 1) % (int)(sizeof pieces / sizeof pieces[0])) {
        long n = pieces[k];
        if (n > total / 2 - done) n = total / 2 - done;
        for (long j = 0; j < n; ++j) buf[j] = patternByte(done + j);
        if (fwrite(buf, 1, (size_t)n, stdout) != (size_t)n) return 3;
        done += n;
    }
    if (fflush(stdout) != 0) return 3;
    /* ... the rest straight to the descriptor. */
    while (done < total) {
        long n = total - done < 777 ? total - done : 777;
        for (long j = 0; j < n; ++j) buf[j] = patternByte(done + j);
        if (write(1, buf, (size_t)n) != n) return 4;
        done += n;
    }
    static const char err[] = "streams: wrote the bytes\0 and a NUL\n";
    fwrite(err, 1, sizeof err - 1, stderr);
    return 0;
}

static int echo(int raw)
{
    char buf[3000];
    long total = 0;
    for (;;) {
        long n;
        if (raw) {
            n = read(0, buf, sizeof buf);
            if (n < 0) return 5;
            if (n == 0) break;
            if (write(1, buf, (size_t)n) != n) return 4;
        } else {
            n = (long)fread(buf, 1, sizeof buf, stdin);
            if (n > 0 && fwrite(buf, 1, (size_t)n, stdout) != (size_t)n) return 3;
            if (n < (long)sizeof buf) {
                if (ferror(stdin)) return 5;
                if (feof(stdin)) {
                    total += n;
                    break;
                }
            }
        }
        total += n;
    }
    fflush(stdout);
    fprintf(stderr, "streams: echoed %ld bytes\n", total);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "binary") == 0) return binary(atol(argv[2]));
    if (argc == 2 && strcmp(argv[1], "echo") == 0) return echo(0);
    if (argc == 2 && strcmp(argv[1], "read0") == 0) return echo(1);
    fprintf(stderr, "streams: binary N | echo | read0\n");
    return 2;
}
