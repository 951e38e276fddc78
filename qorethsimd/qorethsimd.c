/* qorethsimd: a stand-in for the simulated-Ethernet daemon of the platform.
 *
 * Simulated Ethernet ports connect to a Unix-domain sequenced-packet socket
 * at "<base>_<port>_ethsocket" and exchange one Ethernet frame per datagram
 * (at most 9000 bytes). The daemon serves that socket in one of three modes:
 *
 *   record  keeps every frame in a pcap file and forwards nothing;
 *   hub     forwards every frame to every other connected port;
 *   tap     makes a private network namespace with a tap device, so that the
 *           Linux kernel's own stack is a peer: frames from the ports go to
 *           the tap device (and to the other ports), frames from the tap
 *           device go to every port. A command given after "--" runs inside
 *           that namespace once the device is up; the daemon ends when it
 *           does, with its exit status.
 *
 * A port that reads late loses nothing up to a bound: frames its socket
 * cannot take yet wait in a queue of the daemon's, 4096 frames and 4 MiB of
 * frame bytes per port, sent on as the socket takes more; a frame past the
 * bound is dropped for that port and counted. No port ever waits for
 * another. At exit the daemon prints how many frames it received (and
 * recorded), dropped at full port queues and left undelivered: at exit, or
 * at the departure of the port they were meant for (it closed, or a send to
 * it failed). For every port, the frames it was sent, dropped and left
 * undelivered make up the frames meant for it.
 *
 * In every mode --pcap FILE records every frame the daemon sees; the name
 * is never followed through a symbolic link. The socket is made accessible
 * to its owner only. An empty datagram is a frame of no bytes, counted,
 * recorded and forwarded like any other (the tap device refuses it, as it
 * refuses every frame shorter than an Ethernet header, and the daemon says
 * so); it is never taken for the end of a port. SIGINT and SIGTERM end the
 * daemon cleanly (the pcap file is closed and checked, the socket removed
 * while it is still the daemon's).
 *
 * A daemon takes over a socket name only when nobody answers on it (one
 * left by a daemon that was killed). Daemons started together over one
 * name take turns through the lock file "<socket>.lock" beside it, removed
 * again once the socket listens: exactly one serves the name, and every
 * other one ends with status 1, saying that another daemon listens. */

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#define MAX_FRAME 9000
#define MAX_CLIENTS 32
/* The bound of each port's queue: 4096 frames and 4 MiB of frame bytes, a
 * burst of 2796 frames of 1500 bytes or 466 of 9000, some twenty times what
 * a port's socket holds; about 128 MiB over all ports at most. */
#define QUEUE_FRAMES 4096
#define QUEUE_BYTES (4u << 20)

enum mode { MODE_RECORD, MODE_HUB, MODE_TAP };

struct options {
    enum mode mode;
    const char *base;
    const char *port;
    const char *pcap;
    const char *tap_name;
    const char *tap_address;
    const char *tap_mac;
    char **command;
};

static volatile sig_atomic_t stop_requested;
static volatile sig_atomic_t child_ended;

/* A frame waiting in a port's queue. */
struct queued_frame {
    struct queued_frame *next;
    size_t length;
    unsigned char data[];
};

/* A connected port and the frames queued for it while its socket could
 * take no more, oldest first. */
struct port {
    int fd;
    /* Its peer has shut down its sending side: it still receives frames,
     * but is no longer polled for input (it would report input, an end of
     * file, on every poll). */
    int input_done;
    struct queued_frame *head, *tail;
    size_t queue_length, queue_size;
};

static struct port ports[MAX_CLIENTS];
static int port_count;
/* Frames the daemon took in, frames it could not queue for a port, and
 * frames meant for a port that left before they reached it. */
static unsigned long frames_received, frames_dropped, frames_departed;
static FILE *pcap_file;
static int pcap_failed;

static void on_stop(int sig)
{
    (void)sig;
    stop_requested = 1;
}

static void on_child(int sig)
{
    (void)sig;
    child_ended = 1;
}

static void usage(void)
{
    fprintf(stderr,
            "usage: qorethsimd record|hub|tap --socket-base BASE --port PORT [--pcap FILE]\n"
            "                  [--tap-name NAME] [--tap-address A.B.C.D/PREFIX] [--tap-mac XX:XX:XX:XX:XX:XX]\n"
            "                  [-- COMMAND [ARGUMENT...]]\n");
    exit(2);
}

static void parse(int argc, char **argv, struct options *o)
{
    memset(o, 0, sizeof *o);
    o->tap_name = "qoreth0";
    if (argc < 2)
        usage();
    if (strcmp(argv[1], "record") == 0)
        o->mode = MODE_RECORD;
    else if (strcmp(argv[1], "hub") == 0)
        o->mode = MODE_HUB;
    else if (strcmp(argv[1], "tap") == 0)
        o->mode = MODE_TAP;
    else
        usage();
    for (int i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--") == 0) {
            if (i + 1 < argc)
                o->command = argv + i + 1;
            break;
        }
        if (i + 1 >= argc)
            usage();
        if (strcmp(arg, "--socket-base") == 0)
            o->base = argv[++i];
        else if (strcmp(arg, "--port") == 0)
            o->port = argv[++i];
        else if (strcmp(arg, "--pcap") == 0)
            o->pcap = argv[++i];
        else if (strcmp(arg, "--tap-name") == 0)
            o->tap_name = argv[++i];
        else if (strcmp(arg, "--tap-address") == 0)
            o->tap_address = argv[++i];
        else if (strcmp(arg, "--tap-mac") == 0)
            o->tap_mac = argv[++i];
        else
            usage();
    }
    if (!o->base || !o->port)
        usage();
    if (o->command && o->mode != MODE_TAP) {
        fprintf(stderr, "qorethsimd: a command runs only in tap mode\n");
        exit(2);
    }
    if (o->mode == MODE_TAP && !o->tap_address) {
        fprintf(stderr, "qorethsimd: tap mode needs --tap-address\n");
        exit(2);
    }
    if (strlen(o->tap_name) >= IFNAMSIZ) {
        fprintf(stderr, "qorethsimd: the tap name '%s' is longer than %d bytes\n", o->tap_name, IFNAMSIZ - 1);
        exit(2);
    }
}

static void fail(const char *what)
{
    fprintf(stderr, "qorethsimd: %s: %s\n", what, strerror(errno));
    exit(1);
}

/* ---- pcap ---- */

static void pcap_write(const void *data, size_t size)
{
    if (pcap_file && !pcap_failed && fwrite(data, 1, size, pcap_file) != size)
        pcap_failed = 1;
}

static void pcap_open(const char *path)
{
    /* Never through a link: in tap mode the daemon runs as root, and the
     * name must not make it truncate whatever a link points at. */
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ELOOP) {
        fprintf(stderr, "qorethsimd: the pcap file '%s' is a symbolic link; name the file itself\n", path);
        exit(1);
    }
    if (fd < 0)
        fail("cannot create the pcap file");
    pcap_file = fdopen(fd, "wb");
    if (!pcap_file)
        fail("cannot create the pcap file");
    /* Version 2.4, no time-zone offset, snapshot 65535, Ethernet. */
    const uint32_t header[6] = {0xa1b2c3d4u, 2u | (4u << 16), 0, 0, 65535, 1};
    pcap_write(header, sizeof header);
}

static void pcap_record(const unsigned char *frame, size_t length)
{
    if (!pcap_file)
        return;
    struct timeval now;
    gettimeofday(&now, NULL);
    const uint32_t record[4] = {(uint32_t)now.tv_sec, (uint32_t)now.tv_usec, (uint32_t)length, (uint32_t)length};
    pcap_write(record, sizeof record);
    pcap_write(frame, length);
    if (fflush(pcap_file) != 0)
        pcap_failed = 1;
}

static int pcap_close(void)
{
    if (!pcap_file)
        return 0;
    if (fclose(pcap_file) != 0)
        pcap_failed = 1;
    pcap_file = NULL;
    if (pcap_failed)
        fprintf(stderr, "qorethsimd: writing the pcap file failed\n");
    return pcap_failed;
}

/* ---- the socket ---- */

/* The socket the daemon bound, so that at exit it removes only its own. */
static dev_t socket_device;
static ino_t socket_inode;

/* Prints what failed, with the error, and returns -1. */
static int complain(const char *what, const char *path)
{
    fprintf(stderr, "qorethsimd: %s '%s': %s\n", what, path, strerror(errno));
    return -1;
}

/* Takes the lock that daemons started over one socket name share: an
 * exclusive flock on the regular file at lock_path, opened without
 * following a link. Whoever holds it removes the file before letting go, so
 * a daemon that got the lock on a file the name no longer reaches tries
 * again: two daemons never hold locks on different files. Returns the
 * locked file; ends the daemon when it cannot lock. */
static int lock_name(const char *lock_path)
{
    for (;;) {
        const int fd = open(lock_path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ELOOP) {
            fprintf(stderr, "qorethsimd: the lock file '%s' is a symbolic link; remove it\n", lock_path);
            exit(1);
        }
        struct stat held, named;
        if (fd < 0 || fstat(fd, &held) != 0) {
            complain("cannot open the lock file", lock_path);
            exit(1);
        }
        if (!S_ISREG(held.st_mode)) {
            fprintf(stderr, "qorethsimd: '%s' exists and is not a regular file\n", lock_path);
            exit(1);
        }
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR || stop_requested) {
                complain("cannot lock", lock_path);
                exit(1);
            }
        }
        if (lstat(lock_path, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return fd;
        close(fd);
    }
}

/* Binds and listens on the socket name, after removing a socket nobody
 * answers on. Requires: the name's lock is held, so that no other daemon
 * probes, removes or binds the name meanwhile. Returns the listening
 * socket, or -1 after saying why. */
static int bind_name(const char *path, const struct sockaddr_un *address)
{
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            fprintf(stderr, "qorethsimd: '%s' exists and is not a socket\n", path);
            return -1;
        }
        /* A socket nobody answers on is left over from an earlier daemon. */
        int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return complain("cannot make a socket to probe", path);
        if (connect(probe, (const struct sockaddr *)address, sizeof *address) == 0) {
            fprintf(stderr, "qorethsimd: another daemon is listening on '%s'\n", path);
            close(probe);
            return -1;
        }
        close(probe);
        if (unlink(path) != 0)
            return complain("cannot remove the stale socket", path);
    }

    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return complain("cannot make the socket", path);
    const mode_t old = umask(077);
    const int bound = bind(fd, (const struct sockaddr *)address, sizeof *address);
    umask(old);
    if (bound != 0)
        return complain("cannot bind the socket", path);
    if (lstat(path, &st) != 0)
        return complain("cannot find the bound socket", path);
    socket_device = st.st_dev;
    socket_inode = st.st_ino;
    if (listen(fd, MAX_CLIENTS) != 0)
        return complain("cannot listen on the socket", path);
    return fd;
}

/* Listens on the socket name; ends the daemon when it cannot. The lock
 * beside the name makes the probe, the removal of a stale socket and the
 * bind one step: of daemons started together over one name exactly one
 * serves it, and the others find it listening. */
static int listen_on(const char *path)
{
    struct sockaddr_un address;
    if (strlen(path) >= sizeof address.sun_path) {
        fprintf(stderr, "qorethsimd: the socket path '%s' is longer than the %zu bytes a Unix socket address holds\n",
                path, sizeof address.sun_path - 1);
        exit(1);
    }
    memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path);

    char lock_path[sizeof address.sun_path + sizeof ".lock"];
    snprintf(lock_path, sizeof lock_path, "%s.lock", path);
    const int lock = lock_name(lock_path);
    const int fd = bind_name(path, &address);
    unlink(lock_path);
    close(lock);
    if (fd < 0)
        exit(1);
    return fd;
}

/* Removes the socket name at exit, only while it still names the socket
 * this daemon bound: another daemon may have taken the name over since. */
static void remove_socket(const char *path)
{
    struct stat st;
    if (lstat(path, &st) != 0)
        return;
    if (!S_ISSOCK(st.st_mode) || st.st_dev != socket_device || st.st_ino != socket_inode) {
        fprintf(stderr, "qorethsimd: '%s' is no longer this daemon's socket; left in place\n", path);
        return;
    }
    unlink(path);
}

/* Frees the frames queued for a port and adds how many there were to the
 * count of undelivered frames given. */
static void discard_queue(struct port *p, unsigned long *undelivered)
{
    *undelivered += p->queue_length;
    while (p->head) {
        struct queued_frame *next = p->head->next;
        free(p->head);
        p->head = next;
    }
    p->tail = NULL;
    p->queue_length = p->queue_size = 0;
}

static void drop_port(int index)
{
    discard_queue(&ports[index], &frames_departed);
    close(ports[index].fd);
    ports[index] = ports[--port_count];
}

/* Takes the next datagram from a port into frame (MAX_FRAME bytes) without
 * waiting. Returns its whole length, past MAX_FRAME when frame could not
 * hold it, or -1 with errno set. An empty datagram and the end of the
 * peer's sending side both read as 0 bytes; *datagram tells them apart
 * (1 for a datagram), as only a datagram comes with its sender's
 * credentials. Requires: the port was accepted with SO_PASSCRED set. */
static ssize_t receive_datagram(int fd, unsigned char *frame, int *datagram)
{
    union {
        struct cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(struct ucred))];
    } control;
    struct iovec data = {frame, MAX_FRAME};
    struct msghdr message = {
        .msg_iov = &data, .msg_iovlen = 1, .msg_control = &control, .msg_controllen = sizeof control};
    const ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC);
    *datagram = got > 0 || (got == 0 && (message.msg_controllen > 0 || (message.msg_flags & MSG_CTRUNC)));
    return got;
}

/* Puts a frame at the end of a port's queue, or drops and counts it when
 * the queue is full. */
static void queue_frame(struct port *p, const unsigned char *frame, size_t length)
{
    struct queued_frame *q = NULL;
    if (p->queue_length < QUEUE_FRAMES && p->queue_size + length <= QUEUE_BYTES)
        q = malloc(sizeof *q + length);
    if (!q) {
        ++frames_dropped;
        return;
    }
    q->next = NULL;
    q->length = length;
    memcpy(q->data, frame, length);
    if (p->tail)
        p->tail->next = q;
    else
        p->head = q;
    p->tail = q;
    ++p->queue_length;
    p->queue_size += length;
}

/* Sends one frame without waiting. Returns 1 when it went, 0 when the
 * socket can take no more for now, -1 when the port cannot take frames at
 * all (it has gone; the poll loop notices its hang-up). */
static int send_now(const struct port *p, const unsigned char *frame, size_t length)
{
    if (send(p->fd, frame, length, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
        return 1;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ENOBUFS ? 0 : -1;
}

/* Sends what is queued for a port, oldest first, until its socket can take
 * no more; the poll loop calls it again once the socket can. */
static void serve_queue(struct port *p)
{
    while (p->head) {
        const int sent = send_now(p, p->head->data, p->head->length);
        if (sent == 0)
            return;
        if (sent < 0) {
            discard_queue(p, &frames_departed);
            return;
        }
        struct queued_frame *done = p->head;
        p->head = done->next;
        if (!p->head)
            p->tail = NULL;
        --p->queue_length;
        p->queue_size -= done->length;
        free(done);
    }
}

/* Sends a frame to every port but the sender (NULL for none). A port whose
 * socket can take no more gets it queued behind what waits already, so
 * that it sees its frames in order; no port waits for another. A port that
 * cannot take frames at all loses it, counted as left at its departure. */
static void forward(const unsigned char *frame, size_t length, const struct port *sender)
{
    for (int i = 0; i < port_count; ++i) {
        struct port *p = &ports[i];
        if (p == sender)
            continue;
        const int sent = p->head ? 0 : send_now(p, frame, length);
        if (sent == 0)
            queue_frame(p, frame, length);
        else if (sent < 0)
            ++frames_departed;
    }
}

/* Every frame the daemon takes in, from a port (sender) or from the tap
 * device (sender NULL), is counted and recorded and, but in record mode,
 * goes to every other port and to the tap device it did not come from. */
static void take_in(const unsigned char *frame, size_t length, const struct port *sender, enum mode mode, int tap)
{
    ++frames_received;
    pcap_record(frame, length);
    if (mode == MODE_RECORD)
        return;
    forward(frame, length, sender);
    if (sender && tap >= 0 && write(tap, frame, length) != (ssize_t)length)
        fprintf(stderr, "qorethsimd: the tap device refused a frame: %s\n", strerror(errno));
}

/* Handles what poll reported for a port: sends what is queued for it when
 * its socket takes more, and takes in the frame it sent. Returns 0 when the
 * port has gone. */
static int serve_port(struct port *p, short revents, enum mode mode, int tap)
{
    static unsigned char frame[MAX_FRAME];
    if (revents & POLLOUT)
        serve_queue(p);
    if (!(revents & POLLIN))
        return !(revents & (POLLHUP | POLLERR));
    int datagram;
    const ssize_t got = receive_datagram(p->fd, frame, &datagram);
    if (got > MAX_FRAME) {
        fprintf(stderr, "qorethsimd: refused a frame of %zd bytes (more than %d)\n", got, MAX_FRAME);
        return 1;
    }
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    if (datagram) {
        take_in(frame, (size_t)got, p, mode, tap);
        return 1;
    }
    /* The end of the peer's sending side: all it sent has been read. */
    if (revents & (POLLHUP | POLLERR))
        return 0;
    /* Still connected: it receives, and is polled only for its hang-up
     * and for output. */
    p->input_done = 1;
    return 1;
}

static const char *frames_word(unsigned long count)
{
    return count == 1 ? "frame" : "frames";
}

/* Says at exit what the daemon took in and what it could not deliver. */
static void summarise(const char *pcap, int pcap_bad, unsigned long undelivered)
{
    printf("qorethsimd: %lu %s received", frames_received, frames_word(frames_received));
    if (pcap && !pcap_bad)
        printf(" and recorded in '%s'", pcap);
    printf("; %lu dropped at full port queues, %lu undelivered at exit, %lu undelivered at departure\n",
           frames_dropped, undelivered, frames_departed);
    fflush(stdout);
    if (frames_dropped > 0)
        fprintf(stderr, "qorethsimd: %lu %s dropped at ports that read too late (a port queues up to %d frames, %u MiB)\n",
                frames_dropped, frames_word(frames_dropped), QUEUE_FRAMES, QUEUE_BYTES >> 20);
}

/* ---- the tap device ---- */

static int parse_mac(const char *text, unsigned char mac[6])
{
    unsigned int b[6];
    char extra;
    if (sscanf(text, "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &extra) != 6)
        return -1;
    for (int i = 0; i < 6; ++i) {
        if (b[i] > 255)
            return -1;
        mac[i] = (unsigned char)b[i];
    }
    return 0;
}

static void set_up(int control, const char *name)
{
    struct ifreq request;
    memset(&request, 0, sizeof request);
    strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    if (ioctl(control, SIOCGIFFLAGS, &request) != 0)
        fail("cannot read the interface flags");
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(control, SIOCSIFFLAGS, &request) != 0)
        fail("cannot bring the interface up");
}

static int open_tap(const struct options *o)
{
    char address_text[64];
    if (strlen(o->tap_address) >= sizeof address_text) {
        fprintf(stderr, "qorethsimd: bad tap address '%s'\n", o->tap_address);
        exit(2);
    }
    strcpy(address_text, o->tap_address);
    int prefix = 24;
    char *slash = strchr(address_text, '/');
    if (slash) {
        *slash = '\0';
        char *end;
        long value = strtol(slash + 1, &end, 10);
        if (*end != '\0' || value < 1 || value > 30) {
            fprintf(stderr, "qorethsimd: bad prefix length in '%s'\n", o->tap_address);
            exit(2);
        }
        prefix = (int)value;
    }
    struct in_addr ip;
    if (inet_pton(AF_INET, address_text, &ip) != 1) {
        fprintf(stderr, "qorethsimd: bad tap address '%s'\n", o->tap_address);
        exit(2);
    }
    unsigned char mac[6];
    if (o->tap_mac && parse_mac(o->tap_mac, mac) != 0) {
        fprintf(stderr, "qorethsimd: bad MAC address '%s'\n", o->tap_mac);
        exit(2);
    }

    /* The device and its address exist only in a namespace of the daemon's
     * own: the machine's network is never touched. */
    if (unshare(CLONE_NEWNET) != 0)
        fail("cannot make a private network namespace (root needed)");
    int tap = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (tap < 0)
        fail("cannot open /dev/net/tun");
    struct ifreq request;
    memset(&request, 0, sizeof request);
    request.ifr_flags = IFF_TAP | IFF_NO_PI;
    strncpy(request.ifr_name, o->tap_name, IFNAMSIZ - 1);
    if (ioctl(tap, TUNSETIFF, &request) != 0)
        fail("cannot make the tap device");

    int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        fail("socket");
    set_up(control, "lo");
    if (o->tap_mac) {
        memset(&request, 0, sizeof request);
        strncpy(request.ifr_name, o->tap_name, IFNAMSIZ - 1);
        request.ifr_hwaddr.sa_family = ARPHRD_ETHER;
        memcpy(request.ifr_hwaddr.sa_data, mac, 6);
        if (ioctl(control, SIOCSIFHWADDR, &request) != 0)
            fail("cannot set the tap MAC address");
    }
    memset(&request, 0, sizeof request);
    strncpy(request.ifr_name, o->tap_name, IFNAMSIZ - 1);
    struct sockaddr_in *in = (struct sockaddr_in *)&request.ifr_addr;
    in->sin_family = AF_INET;
    in->sin_addr = ip;
    if (ioctl(control, SIOCSIFADDR, &request) != 0)
        fail("cannot set the tap address");
    in->sin_addr.s_addr = htonl(0xFFFFFFFFu << (32 - prefix));
    if (ioctl(control, SIOCSIFNETMASK, &request) != 0)
        fail("cannot set the tap netmask");
    set_up(control, o->tap_name);
    close(control);
    return tap;
}

static pid_t run_command(char **command)
{
    pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execvp(command[0], command);
        fprintf(stderr, "qorethsimd: cannot run '%s': %s\n", command[0], strerror(errno));
        _exit(127);
    }
    return child;
}

int main(int argc, char **argv)
{
    struct options o;
    parse(argc, argv, &o);

    char path[512];
    if (snprintf(path, sizeof path, "%s_%s_ethsocket", o.base, o.port) >= (int)sizeof path) {
        fprintf(stderr, "qorethsimd: the socket path is too long\n");
        return 1;
    }

    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = on_stop;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    action.sa_handler = on_child;
    sigaction(SIGCHLD, &action, NULL);
    signal(SIGPIPE, SIG_IGN);

    int tap = -1;
    if (o.mode == MODE_TAP)
        tap = open_tap(&o);
    if (o.pcap)
        pcap_open(o.pcap);
    int listener = listen_on(path);
    printf("qorethsimd: listening on '%s'\n", path);
    fflush(stdout);

    pid_t child = -1;
    int status = 0;
    if (o.command)
        child = run_command(o.command);

    static unsigned char frame[MAX_FRAME + 1];
    while (!stop_requested) {
        if (child_ended && child > 0) {
            int child_status;
            if (waitpid(child, &child_status, WNOHANG) == child) {
                status = WIFEXITED(child_status) ? WEXITSTATUS(child_status) : 128 + WTERMSIG(child_status);
                break;
            }
            child_ended = 0;
        }
        struct pollfd fds[MAX_CLIENTS + 2];
        int count = 0;
        fds[count++] = (struct pollfd){listener, POLLIN, 0};
        if (tap >= 0)
            fds[count++] = (struct pollfd){tap, POLLIN, 0};
        const int first_port = count;
        /* Hang-up and errors are reported even for no events; output is
         * asked for only while frames wait. */
        for (int i = 0; i < port_count; ++i) {
            const short events = (ports[i].input_done ? 0 : POLLIN | POLLRDHUP) | (ports[i].head ? POLLOUT : 0);
            fds[count++] = (struct pollfd){ports[i].fd, events, 0};
        }
        /* The time-out only lets the loop notice signals. */
        if (poll(fds, (nfds_t)count, 100) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
            const int on = 1;
            if (fd >= 0) {
                if (port_count == MAX_CLIENTS) {
                    fprintf(stderr, "qorethsimd: refused a port: %d are connected already\n", MAX_CLIENTS);
                    close(fd);
                } else if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
                    /* Without credentials on its datagrams an empty one
                     * could not be told from the port's end. */
                    fprintf(stderr, "qorethsimd: refused a port: cannot ask for its credentials: %s\n",
                            strerror(errno));
                    close(fd);
                } else {
                    ports[port_count++] = (struct port){.fd = fd};
                }
            }
        }
        if (tap >= 0 && (fds[1].revents & POLLIN)) {
            ssize_t got = read(tap, frame, sizeof frame);
            if (got > 0 && got <= MAX_FRAME)
                take_in(frame, (size_t)got, NULL, o.mode, tap);
        }
        /* Walk the polled ports from the last, so that dropping one does
         * not move a port that has not been looked at yet. */
        for (int k = count - 1; k >= first_port; --k) {
            const int index = k - first_port;
            if (index >= port_count || ports[index].fd != fds[k].fd || fds[k].revents == 0)
                continue;
            if (!serve_port(&ports[index], fds[k].revents, o.mode, tap))
                drop_port(index);
        }
    }

    if (child > 0 && stop_requested) {
        kill(child, SIGTERM);
        waitpid(child, NULL, 0);
        status = 1;
    }
    unsigned long undelivered = 0;
    for (int i = 0; i < port_count; ++i) {
        discard_queue(&ports[i], &undelivered);
        close(ports[i].fd);
    }
    close(listener);
    remove_socket(path);
    if (tap >= 0)
        close(tap);
    const int pcap_bad = pcap_close();
    summarise(o.pcap, pcap_bad, undelivered);
    if (pcap_bad && status == 0)
        status = 1;
    return status;
}
