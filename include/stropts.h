/* <stropts.h>: the STREAMS interface, for systems whose C library has none.
 *
 * It declares the STREAMS types, constants and calls a portable program may
 * use, and nothing else. On this project's own systems the stream layer
 * (libzebstreams) provides the calls over the socket transport; which of
 * them it provides, and which requests it answers, is in docs/porting.md.
 * The request numbers are this header's own: only a program and a library
 * built against it need agree on them.
 */
#ifndef ZEBTOOLS_STROPTS_H
#define ZEBTOOLS_STROPTS_H

#include <sys/types.h> /* uid_t, gid_t */

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque scalars of at least 32 bits, signed and unsigned, of equal size. */
typedef int t_scalar_t;
typedef unsigned int t_uscalar_t;

/* One part (control or data) of a message. */
struct strbuf {
  int maxlen; /* most bytes the buffer holds (receiving) */
  int len;    /* bytes in the part; -1 when there is no such part */
  char *buf;  /* the bytes */
};

/* I_PEEK: a look at the first message without taking it. */
struct strpeek {
  struct strbuf ctlbuf;
  struct strbuf databuf;
  t_uscalar_t flags;
};

/* I_FDINSERT: a message carrying another stream's identity. */
struct strfdinsert {
  struct strbuf ctlbuf;
  struct strbuf databuf;
  t_uscalar_t flags;
  int fildes;
  int offset;
};

/* I_STR: one control request to the driver or a module. */
struct strioctl {
  int ic_cmd;    /* the request */
  int ic_timout; /* seconds to wait: -1 without limit, 0 the default */
  int ic_len;    /* bytes sent; on return, bytes returned */
  char *ic_dp;   /* the data, overwritten by the answer */
};

/* I_RECVFD: a descriptor sent over a stream pipe. */
struct strrecvfd {
  int fd;
  uid_t uid;
  gid_t gid;
};

/* I_CKBAND, I_GETBAND, I_FLUSHBAND. */
struct bandinfo {
  unsigned char bi_pri;
  int bi_flag;
};

/* Length of a module name, without its terminating null byte. */
#define FMNAMESZ 8

/* I_LIST: the names of the modules and driver of a stream. */
struct str_mlist {
  char l_name[FMNAMESZ + 1];
};
struct str_list {
  int sl_nmods;
  struct str_mlist *sl_modlist;
};

/* ioctl requests. */
#define I_NREAD 0x5301
#define I_PUSH 0x5302
#define I_POP 0x5303
#define I_LOOK 0x5304
#define I_FLUSH 0x5305
#define I_SRDOPT 0x5306
#define I_GRDOPT 0x5307
#define I_STR 0x5308
#define I_SETSIG 0x5309
#define I_GETSIG 0x530a
#define I_FIND 0x530b
#define I_LINK 0x530c
#define I_UNLINK 0x530d
#define I_RECVFD 0x530e
#define I_PEEK 0x530f
#define I_FDINSERT 0x5310
#define I_SENDFD 0x5311
#define I_SWROPT 0x5313
#define I_GWROPT 0x5314
#define I_LIST 0x5315
#define I_PLINK 0x5316
#define I_PUNLINK 0x5317
#define I_FLUSHBAND 0x531c
#define I_CKBAND 0x531d
#define I_GETBAND 0x531e
#define I_ATMARK 0x531f
#define I_SETCLTIME 0x5320
#define I_GETCLTIME 0x5321
#define I_CANPUT 0x5322

/* I_FLUSH: which queues. */
#define FLUSHR 0x01
#define FLUSHW 0x02
#define FLUSHRW 0x03

/* I_SETSIG, I_GETSIG: the events that raise SIGPOLL. */
#define S_RDNORM 0x0001
#define S_RDBAND 0x0002
#define S_INPUT 0x0004
#define S_HIPRI 0x0008
#define S_OUTPUT 0x0010
#define S_WRNORM S_OUTPUT
#define S_WRBAND 0x0020
#define S_MSG 0x0040
#define S_ERROR 0x0080
#define S_HANGUP 0x0100
#define S_BANDURG 0x0200

/* getmsg, I_PEEK: high-priority messages only. */
#define RS_HIPRI 0x01

/* I_SRDOPT, I_GRDOPT: read modes and the handling of control parts. */
#define RNORM 0x0000
#define RMSGD 0x0001
#define RMSGN 0x0002
#define RPROTNORM 0x0010
#define RPROTDAT 0x0020
#define RPROTDIS 0x0040

/* I_SWROPT, I_GWROPT: a zero-length write sends a message. */
#define SNDZERO 0x01

/* I_ATMARK. */
#define ANYMARK 0x01
#define LASTMARK 0x02

/* I_UNLINK, I_PUNLINK: every lower stream. */
#define MUXID_ALL (-1)

/* getpmsg, putpmsg: which messages. */
#define MSG_HIPRI 0x01
#define MSG_ANY 0x02
#define MSG_BAND 0x04

/* getmsg, getpmsg: the parts that stay behind. */
#define MORECTL 1
#define MOREDATA 2

int fattach(int fildes, const char *path);
int fdetach(const char *path);
int getmsg(int fildes, struct strbuf *ctlptr, struct strbuf *dataptr, int *flagsp);
int getpmsg(int fildes, struct strbuf *ctlptr, struct strbuf *dataptr, int *bandp, int *flagsp);
int ioctl(int fildes, int request, ...);
int isastream(int fildes);
int putmsg(int fildes, const struct strbuf *ctlptr, const struct strbuf *dataptr, int flags);
int putpmsg(int fildes, const struct strbuf *ctlptr, const struct strbuf *dataptr, int band,
            int flags);

#ifdef __cplusplus
}
#endif

#endif /* ZEBTOOLS_STROPTS_H */
