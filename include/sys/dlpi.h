/* <sys/dlpi.h>: the records and codes of the Data Link Provider Interface,
 * version 2, for systems that have none. A DLPI primitive travels as the
 * control part of a STREAMS message; every record starts with its primitive
 * and every field is a t_uscalar_t (or t_scalar_t) unless shown otherwise.
 * The set here is what a connectionless user and provider exchange.
 */
#ifndef ZEBTOOLS_SYS_DLPI_H
#define ZEBTOOLS_SYS_DLPI_H

#include <stropts.h> /* t_scalar_t, t_uscalar_t */

#ifdef __cplusplus
extern "C" {
#endif

/* Supplies the numbers and layouts for building and reading data-link messages; it holds macros
   and types, no functions. A sender fills a record, sets dl_primitive to its code and passes it as
   the control part; a receiver reads dl_primitive first, since that decides which record the rest
   is. Addresses lie outside the records, each found by a length and an offset counted from the
   start of the control part. A style 2 stream is attached, then bound, then exchanges unit data,
   and each of the first two steps waits for its acknowledgement. */
#define DL_VERSION_2 0x02

/* Primitives. */
#define DL_INFO_REQ 0x00
#define DL_BIND_REQ 0x01
#define DL_UNBIND_REQ 0x02
#define DL_INFO_ACK 0x03
#define DL_BIND_ACK 0x04
#define DL_ERROR_ACK 0x05
#define DL_OK_ACK 0x06
/* Success brings no acknowledgement; a failure may come back later as DL_UDERROR_IND. */
#define DL_UNITDATA_REQ 0x07
#define DL_UNITDATA_IND 0x08
#define DL_UDERROR_IND 0x09
#define DL_UDQOS_REQ 0x0a
#define DL_ATTACH_REQ 0x0b
#define DL_DETACH_REQ 0x0c
#define DL_CONNECT_REQ 0x0d
#define DL_CONNECT_IND 0x0e
#define DL_CONNECT_RES 0x0f
#define DL_CONNECT_CON 0x10
#define DL_TOKEN_REQ 0x11
#define DL_TOKEN_ACK 0x12
#define DL_DISCONNECT_REQ 0x13
#define DL_DISCONNECT_IND 0x14
#define DL_SUBS_UNBIND_REQ 0x15
/* 0x16 is not assigned here, so a table indexed by primitive needs a gap between 0x15 and 0x17. */
#define DL_RESET_REQ 0x17
#define DL_RESET_IND 0x18
#define DL_RESET_RES 0x19
#define DL_RESET_CON 0x1a
#define DL_SUBS_BIND_REQ 0x1b
#define DL_SUBS_BIND_ACK 0x1c
#define DL_ENABMULTI_REQ 0x1d
#define DL_DISABMULTI_REQ 0x1e
#define DL_PROMISCON_REQ 0x1f
#define DL_PROMISCOFF_REQ 0x20
#define DL_DATA_ACK_REQ 0x21
#define DL_DATA_ACK_IND 0x22
#define DL_DATA_ACK_STATUS_IND 0x23
#define DL_REPLY_REQ 0x24
#define DL_REPLY_IND 0x25
#define DL_REPLY_STATUS_IND 0x26
#define DL_REPLY_UPDATE_REQ 0x27
#define DL_REPLY_UPDATE_STATUS_IND 0x28
#define DL_XID_REQ 0x29
#define DL_XID_IND 0x2a
#define DL_XID_RES 0x2b
#define DL_XID_CON 0x2c
#define DL_TEST_REQ 0x2d
#define DL_TEST_IND 0x2e
#define DL_TEST_RES 0x2f
#define DL_TEST_CON 0x30
#define DL_PHYS_ADDR_REQ 0x31
#define DL_PHYS_ADDR_ACK 0x32
#define DL_SET_PHYS_ADDR_REQ 0x33

/* Errors (dl_errno of DL_ERROR_ACK). */
#define DL_BADSAP 0x00
/* Zero is itself an error code, DL_BADSAP, so dl_errno cannot be tested for success; the
   primitive, DL_OK_ACK or DL_ERROR_ACK, tells that. */
#define DL_BADADDR 0x01
#define DL_ACCESS 0x02
#define DL_OUTSTATE 0x03
/* The cause is a system error, whose errno value is in dl_unix_errno. */
#define DL_SYSERR 0x04
#define DL_BADCORR 0x05
#define DL_BADDATA 0x06
#define DL_UNSUPPORTED 0x07
#define DL_BADPPA 0x08
#define DL_BADPRIM 0x09
#define DL_BADQOSPARAM 0x0a
#define DL_BADQOSTYPE 0x0b
#define DL_BADTOKEN 0x0c
#define DL_BOUND 0x0d
#define DL_INITFAILED 0x0e
#define DL_NOADDR 0x0f
#define DL_NOTINIT 0x10
#define DL_UNDELIVERABLE 0x11
#define DL_NOTSUPPORTED 0x12
#define DL_TOOMANY 0x13
#define DL_NOTENAB 0x14
#define DL_BUSY 0x15
#define DL_NOAUTO 0x16
#define DL_NOXIDAUTO 0x17
#define DL_NOTESTAUTO 0x18
#define DL_XIDAUTO 0x19
#define DL_TESTAUTO 0x1a
#define DL_PENDING 0x1b

/* Media (dl_mac_type). */
#define DL_CSMACD 0x00
#define DL_TPB 0x01
#define DL_TPR 0x02
#define DL_METRO 0x03
#define DL_ETHER 0x04
#define DL_HDLC 0x05
#define DL_CHAR 0x06
#define DL_CTCA 0x07
#define DL_FDDI 0x08
/* The values leave numeric order here: 0x09 and 0x0a to 0x0e are at the end of the list, so look
   there before taking a free number. */
#define DL_FC 0x10
#define DL_ATM 0x11
#define DL_IPATM 0x12
#define DL_X25 0x13
#define DL_ISDN 0x14
#define DL_HIPPI 0x15
#define DL_100VG 0x16
#define DL_100VGTPR 0x17
#define DL_ETH_CSMA 0x18
#define DL_100BT 0x19
#define DL_FRAME 0x0a
#define DL_MPFRAME 0x0b
#define DL_ASYNC 0x0c
#define DL_IPX25 0x0d
#define DL_LOOP 0x0e
#define DL_OTHER 0x09

/* Service modes. */
#define DL_CODLS 0x01
/* The modes are single bits, so a provider's dl_service_mode can report several at once: 0x03 is
   DL_CODLS and DL_CLDLS together. Test with a mask, not for equality. */
#define DL_CLDLS 0x02
#define DL_ACLDLS 0x04

/* Provider states (dl_current_state). */
#define DL_UNBOUND 0x00
#define DL_BIND_PENDING 0x01
#define DL_UNBIND_PENDING 0x02
#define DL_IDLE 0x03
/* The numbers do not follow a stream's life: a style 2 stream goes from DL_UNATTACHED (4) through
   5 to DL_UNBOUND (0), then through 1 to DL_IDLE (3), where unit data may flow. */
#define DL_UNATTACHED 0x04
#define DL_ATTACH_PENDING 0x05
#define DL_DETACH_PENDING 0x06
#define DL_UDQOS_PENDING 0x07
#define DL_OUTCON_PENDING 0x08
#define DL_INCON_PENDING 0x09
#define DL_CONN_RES_PENDING 0x0a
#define DL_DATAXFER 0x0b
#define DL_USER_RESET_PENDING 0x0c
#define DL_PROV_RESET_PENDING 0x0d
#define DL_RESET_RES_PENDING 0x0e
/* The number in each of these five names is the state the disconnect was requested in: 8 is
   DL_OUTCON_PENDING (0x08), 11 is DL_DATAXFER (0x0b), 13 is DL_PROV_RESET_PENDING (0x0d). */
#define DL_DISCON8_PENDING 0x0f
#define DL_DISCON9_PENDING 0x10
#define DL_DISCON11_PENDING 0x11
#define DL_DISCON12_PENDING 0x12
#define DL_DISCON13_PENDING 0x13
#define DL_SUBS_BIND_PND 0x14

/* Provider styles: style 1 streams come attached, style 2 are attached by
 * DL_ATTACH_REQ. */
#define DL_STYLE1 0x0500
#define DL_STYLE2 0x0501

/* DL_PROMISCON_REQ, DL_PROMISCOFF_REQ levels. */
#define DL_PROMISC_PHYS 0x01
#define DL_PROMISC_SAP 0x02
/* A level of its own, not DL_PROMISC_PHYS and DL_PROMISC_SAP combined, although 1 | 2 is 3; each
   level takes its own request. */
#define DL_PROMISC_MULTI 0x03

/* DL_PHYS_ADDR_REQ address types. */
#define DL_FACT_PHYS_ADDR 0x01
/* The address in use now, which DL_SET_PHYS_ADDR_REQ can make differ from the factory one. */
#define DL_CURR_PHYS_ADDR 0x02

/* dl_xidtest_flg of DL_BIND_REQ. */
#define DL_AUTO_XID 0x01
/* A separate bit from DL_AUTO_XID; 0x03 asks the provider to answer both XID and TEST by itself. */
#define DL_AUTO_TEST 0x02

/* A priority range (DL_UNITDATA_REQ). */
typedef struct {
  t_scalar_t dl_min;
  t_scalar_t dl_max;
} dl_priority_t;

typedef struct {
  t_uscalar_t dl_primitive;
} dl_info_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_max_sdu;
  t_uscalar_t dl_min_sdu;
  t_uscalar_t dl_addr_length;
  t_uscalar_t dl_mac_type;
  t_uscalar_t dl_reserved;
  t_uscalar_t dl_current_state;
  /* Signed because the sign gives the order within an address: positive puts the SAP before the
     physical address, negative after it. With dl_addr_length 8 and -2 here, six physical bytes
     come first and two SAP bytes follow. */
  t_scalar_t dl_sap_length;
  t_uscalar_t dl_service_mode;
  t_uscalar_t dl_qos_length;
  t_uscalar_t dl_qos_offset;
  t_uscalar_t dl_qos_range_length;
  t_uscalar_t dl_qos_range_offset;
  t_uscalar_t dl_provider_style;
  t_uscalar_t dl_addr_offset;
  t_uscalar_t dl_version;
  t_uscalar_t dl_brdcst_addr_length;
  t_uscalar_t dl_brdcst_addr_offset;
  t_uscalar_t dl_growth;
} dl_info_ack_t;

typedef struct {
  t_uscalar_t dl_primitive;
  /* Unsigned, so a PPA written as -2 travels as 0xfffffffe, the value of TRACE_PPA in kav/trace.h. */
  t_uscalar_t dl_ppa;
} dl_attach_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
} dl_detach_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_sap;
  t_uscalar_t dl_max_conind;
  /* The two shorts share one 4-byte slot, so the record is 20 bytes and dl_xidtest_flg stays
     aligned at byte 16. */
  unsigned short dl_service_mode;
  unsigned short dl_conn_mgmt;
  t_uscalar_t dl_xidtest_flg;
} dl_bind_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_sap;
  t_uscalar_t dl_addr_length;
  /* An address placed directly behind this 24-byte record has offset 24; read it through the
     offset, as the provider chooses the place. */
  t_uscalar_t dl_addr_offset;
  t_uscalar_t dl_max_conind;
  t_uscalar_t dl_xidtest_flg;
} dl_bind_ack_t;

typedef struct {
  t_uscalar_t dl_primitive;
} dl_unbind_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  /* The request that succeeded. Several requests share this acknowledgement, so compare it with
     the one sent. */
  t_uscalar_t dl_correct_primitive;
} dl_ok_ack_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_error_primitive;
  t_uscalar_t dl_errno;
  /* Has meaning when dl_errno is DL_SYSERR. */
  t_uscalar_t dl_unix_errno;
} dl_error_ack_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_addr_length;
  t_uscalar_t dl_addr_offset;
} dl_enabmulti_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_addr_length;
  t_uscalar_t dl_addr_offset;
} dl_disabmulti_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_level;
} dl_promiscon_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  /* Must name the level that was switched on; the other levels are unaffected. */
  t_uscalar_t dl_level;
} dl_promiscoff_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_addr_type;
} dl_phys_addr_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_addr_length;
  t_uscalar_t dl_addr_offset;
} dl_phys_addr_ack_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_addr_length;
  t_uscalar_t dl_addr_offset;
} dl_set_phys_addr_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_dest_addr_length;
  t_uscalar_t dl_dest_addr_offset;
  /* Held in the record itself, not behind an offset: 12 + 8 = 20 bytes, so an address that follows
     directly starts at offset 20. The bytes to send go in the message's data part. */
  dl_priority_t dl_priority;
} dl_unitdata_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_dest_addr_length;
  t_uscalar_t dl_dest_addr_offset;
  t_uscalar_t dl_src_addr_length;
  t_uscalar_t dl_src_addr_offset;
  /* Nonzero when the frame was sent to a multicast or broadcast address, zero when to this station
     alone. */
  t_uscalar_t dl_group_address;
} dl_unitdata_ind_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_dest_addr_length;
  t_uscalar_t dl_dest_addr_offset;
  /* Comes before dl_errno here but after it in dl_error_ack_t, so dl_errno is at byte 16 in this
     record and at byte 8 in that one. */
  t_uscalar_t dl_unix_errno;
  t_uscalar_t dl_errno;
} dl_uderror_ind_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_qos_length;
  t_uscalar_t dl_qos_offset;
} dl_udqos_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  /* The offset precedes the length, the reverse of the address pairs above; a positional
     initializer copied from those would swap them. */
  t_uscalar_t dl_subs_sap_offset;
  t_uscalar_t dl_subs_sap_length;
  t_uscalar_t dl_subs_bind_class;
} dl_subs_bind_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_subs_sap_offset;
  t_uscalar_t dl_subs_sap_length;
} dl_subs_bind_ack_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_subs_sap_offset;
  t_uscalar_t dl_subs_sap_length;
} dl_subs_unbind_req_t;

/* DL_TEST_REQ and DL_TEST_RES carry the destination address; DL_TEST_IND
 * and DL_TEST_CON the source address too. DL_XID_* are laid out alike. */
typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_flag;
  t_uscalar_t dl_dest_addr_length;
  t_uscalar_t dl_dest_addr_offset;
} dl_test_req_t;

typedef struct {
  t_uscalar_t dl_primitive;
  t_uscalar_t dl_flag;
  t_uscalar_t dl_dest_addr_length;
  t_uscalar_t dl_dest_addr_offset;
  t_uscalar_t dl_src_addr_length;
  t_uscalar_t dl_src_addr_offset;
} dl_test_ind_t;

/* These names are aliases of one type, so the compiler accepts a request where a response is
   meant; only dl_primitive tells them apart. */
typedef dl_test_req_t dl_test_res_t;
typedef dl_test_ind_t dl_test_con_t;
typedef dl_test_req_t dl_xid_req_t;
typedef dl_test_ind_t dl_xid_ind_t;
typedef dl_test_req_t dl_xid_res_t;
typedef dl_test_ind_t dl_xid_con_t;

/* Sizes of the fixed records; addresses and data follow them. */
#define DL_INFO_REQ_SIZE sizeof(dl_info_req_t)
/* These sizes are unsigned (size_t), while the len of a strbuf is an int that is -1 for an absent
   part. Compared directly, -1 becomes a huge number and passes a minimum-length test, so convert
   the size to int first. */
#define DL_INFO_ACK_SIZE sizeof(dl_info_ack_t)
#define DL_ATTACH_REQ_SIZE sizeof(dl_attach_req_t)
#define DL_DETACH_REQ_SIZE sizeof(dl_detach_req_t)
#define DL_BIND_REQ_SIZE sizeof(dl_bind_req_t)
#define DL_BIND_ACK_SIZE sizeof(dl_bind_ack_t)
#define DL_UNBIND_REQ_SIZE sizeof(dl_unbind_req_t)
#define DL_OK_ACK_SIZE sizeof(dl_ok_ack_t)
#define DL_ERROR_ACK_SIZE sizeof(dl_error_ack_t)
#define DL_ENABMULTI_REQ_SIZE sizeof(dl_enabmulti_req_t)
#define DL_DISABMULTI_REQ_SIZE sizeof(dl_disabmulti_req_t)
#define DL_PROMISCON_REQ_SIZE sizeof(dl_promiscon_req_t)
#define DL_PROMISCOFF_REQ_SIZE sizeof(dl_promiscoff_req_t)
#define DL_PHYS_ADDR_REQ_SIZE sizeof(dl_phys_addr_req_t)
#define DL_PHYS_ADDR_ACK_SIZE sizeof(dl_phys_addr_ack_t)
#define DL_SET_PHYS_ADDR_REQ_SIZE sizeof(dl_set_phys_addr_req_t)
#define DL_UNITDATA_REQ_SIZE sizeof(dl_unitdata_req_t)
#define DL_UNITDATA_IND_SIZE sizeof(dl_unitdata_ind_t)
#define DL_UDERROR_IND_SIZE sizeof(dl_uderror_ind_t)

#ifdef __cplusplus
}
#endif

#endif /* ZEBTOOLS_SYS_DLPI_H */
