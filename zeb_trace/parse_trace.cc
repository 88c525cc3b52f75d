/*
 * Turns one event record into text in a single indexed step: the event code picks a row, and the
 * row's printer formats the record with the row's text. The table is assembled at compile time
 * from two lists, events with their own wording and events known by number, laid over a default
 * row. Plain rows share small printers named after the order of their arguments, while rows whose
 * wording depends on the data words have a printer each. No state is kept between records.
 */
#include "zeb_trace/parse_trace.h"

#include <array>
#include <cstdio>

#include "zeb_trace/trace_names.h"

namespace zeb_trace {

namespace {

// The record, its markers and the event codes are the driver's (kav/trace.h).
using namespace kav;

// The event table covers the codes from FIRST_EVENT to LAST_EVENT; codes
// outside it print the unlisted line without a lookup.
constexpr int FIRST_EVENT = 16;
// Both ends count, so the table has 259 - 16 + 1 = 244 slots. A code listed beyond this bound
// would index past the array, which stops the build because the table is a constant expression.
constexpr int LAST_EVENT = 259;
constexpr int NUM_EVENTS = LAST_EVENT - FIRST_EVENT + 1;

constexpr const char GENERAL_TEXT[] = "\t\tEvent=%x Data=%x %x %x\n";
constexpr const char UNLISTED_TEXT[] = "\t\tUnknown trace event=%x Data=%x %x %x\n";

// A row prints its text with the fields its printer names. Printers of
// conditional rows carry their own texts and ignore the row's.
using Printer = void (*)(const trace_rec& r, const char* text);

struct Row {
  Printer print = nullptr;
  // Stays null in rows listed with a printer alone, such as {reset}; a printer that hands its text
  // to printf needs a row that sets one.
  const char* text = nullptr;
};

// Units print as their unsigned 16-bit value; a data word shown with %d
// shows its signed 32-bit value.
int unit(const trace_rec& r) { return r.tr_unit; }
int sgn(std::uint32_t word) { return static_cast<int>(word); }

// Shapes of the plain rows: u unit, x a data word in hex, d one in decimal,
// in the order the text takes them.
void u(const trace_rec& r, const char* t) { std::printf(t, unit(r)); }
// The text reaches printf as a variable, so a row's conversions must be kept in step with its
// printer: u_x needs one %d, then one %x.
void u_x(const trace_rec& r, const char* t) { std::printf(t, unit(r), r.tr_data1); }
void u_d(const trace_rec& r, const char* t) { std::printf(t, unit(r), sgn(r.tr_data1)); }
void u_x_x(const trace_rec& r, const char* t) { std::printf(t, unit(r), r.tr_data1, r.tr_data2); }
void u_x_d(const trace_rec& r, const char* t) { std::printf(t, unit(r), r.tr_data1, sgn(r.tr_data2)); }
void u_d_x(const trace_rec& r, const char* t) { std::printf(t, unit(r), sgn(r.tr_data1), r.tr_data2); }
void u_d_d(const trace_rec& r, const char* t) {
  std::printf(t, unit(r), sgn(r.tr_data1), sgn(r.tr_data2));
}
void x_d(const trace_rec& r, const char* t) { std::printf(t, r.tr_data1, sgn(r.tr_data2)); }
void u_cmd(const trace_rec& r, const char* t) { std::printf(t, unit(r), ioctl_cmd(r.tr_data1)); }
void u_state(const trace_rec& r, const char* t) { std::printf(t, unit(r), txstate(r.tr_data1)); }
// tr_data1 fills the state left of the arrow, tr_data2 the one right of it.
void u_state_state(const trace_rec& r, const char* t) {
  std::printf(t, unit(r), txstate(r.tr_data1), txstate(r.tr_data2));
}
// Event code, unit and both data words: the general and the unlisted line.
void event_line(const trace_rec& r, const char* t) {
  std::printf(t, static_cast<unsigned>(r.tr_event), static_cast<unsigned>(r.tr_unit), r.tr_data1,
              r.tr_data2);
}

// Conditional rows.
void reset(const trace_rec& r, const char*) {
  // Both wordings take the unit alone, so one argument list serves either. Any value other than
  // TR_BEGIN prints as End.
  std::printf(r.tr_data1 == TR_BEGIN ? "\t\tReset zeb/s unit=%d Begin: \n"
                                     : "\t\tReset zeb/s unit=%d End: \n",
              unit(r));
}

// Indexed by tr_data1 in ext_status, so the order carries meaning: 0 is Begin, 2 is CTS High, 4 is
// TS_TX.
constexpr const char* ext_status_texts[] = {
    "Begin: unit=%d (s0&x0)=%x\n", "BREAK: unit=%d (s0&x0)=%x\n", "CTS High: unit=%d (s0&x0)=%x\n",
    "TS_ABORT: unit=%d (s0&x0)=%x\n", "TS_TX: unit=%d (s0&x0)=%x\n",
};

void ext_status(const trace_rec& r, const char*) {
  std::printf("\t\tExternal Status Interrupt ");
  const int kind = sgn(r.tr_data1);
  // A word of 0x80000000 or more has turned negative in sgn, so both bounds are tested before
  // indexing. With five texts, 4 selects the last one and 5 just ends the line already begun.
  if (kind >= 0 && kind < static_cast<int>(std::size(ext_status_texts)))
    std::printf(ext_status_texts[kind], unit(r), r.tr_data2);
  else
    std::printf("\n");
}

void txint(const trace_rec& r, const char*) {
  // The second data word picks the wording and is not printed; the unit appears in hexadecimal as
  // the first Data value.
  std::printf(r.tr_data2 != 0 ? "\t\tTxint: FDX Data=%x %x\n" : "\t\tTxint: HDX Data=%x %x\n",
              static_cast<unsigned>(r.tr_unit), r.tr_data1);
}

void ext_receive(const trace_rec& r, const char*) {
  // A marker in tr_data2 decides first, whatever tr_data1 holds. Without one, the size of tr_data1
  // changes just the indentation: 0x1000000 still gets two tabs, 0x1000001 gets none.
  if (r.tr_data2 == TR_BEGIN)
    std::printf("\t\tExternal Receive Interrupt Begin: unit=%d  zd->zd_ractive=%x\n", unit(r),
                r.tr_data1);
  else if (r.tr_data2 == TR_END)
    std::printf("\t\tExternal Receive Interrupt End: unit=%d\n", unit(r));
  else if (r.tr_data1 <= 0x1000000)
    std::printf("\t\tExternal Receive Interrupt: Data = %x %x %x\n",
                static_cast<unsigned>(r.tr_unit), r.tr_data1, r.tr_data2);
  else
    std::printf("External Receive Interrupt: Data = %x %x %x\n", static_cast<unsigned>(r.tr_unit),
                r.tr_data1, r.tr_data2);
}

void rxsoft(const trace_rec& r, const char*) {
  std::printf(r.tr_data1 == TR_BEGIN ? "\t\tkav_rxsoft: unit=%d Begin:\n"
                                     : "\t\tkav_rxsoft: unit=%d End:\n",
              unit(r));
}

void rcvd_packet(const trace_rec& r, const char*) {
  // Zero in the first word selects the pass-over line, which drops the second word.
  if (r.tr_data1 != 0)
    std::printf("\t\tRcvd Packet: unit=%d top=%x, m=%x\n", unit(r), r.tr_data1, r.tr_data2);
  else
    std::printf("\t\tRcvd Packet: unit=%d offset pass over\n", unit(r));
}

void write_service(const trace_rec& r, const char*) {
  // tr_data2 is either a marker or a length, and tr_data1 changes its label with it: wq beside a
  // marker, mp beside a length.
  if (r.tr_data2 == TR_BEGIN)
    std::printf("\tWrite Service: unit=%d wq=%x Begin:\n", unit(r), r.tr_data1);
  else if (r.tr_data2 == TR_END)
    std::printf("\tWrite Service: unit=%d wq=%x End:\n", unit(r), r.tr_data1);
  else
    std::printf("\tWrite Service: unit=%d mp=%x len=%d\n", unit(r), r.tr_data1, sgn(r.tr_data2));
}

void interrupt_main(const trace_rec& r, const char*) {
  // The first word selects what the second one means: a marker for 0 and 1, a status value shown
  // in hexadecimal for everything else.
  switch (r.tr_data1) {
    case 0:
    case 1:
      std::printf(r.tr_data2 == TR_BEGIN ? "\t\tInterrupt Main: unit=%d Begin\n"
                                         : "\t\tInterrupt Main: unit=%d End\n",
                  unit(r));
      break;
    case 2:
      std::printf("\t\tExternal Receive Status: unit=%d extstatus=%x\n", unit(r), r.tr_data2);
      break;
    case 3:
      std::printf("\t\tExternal Receive Interrupt: unit=%d extstatus=%x\n", unit(r), r.tr_data2);
      break;
    default:
      std::printf("\t\tSCC/DMA Interrupt: unit=%d sccsstatus=%x\n", unit(r), r.tr_data2);
      break;
  }
}

struct Listed {
  int code;
  Row row;
};

// Every event with a text of its own.
constexpr Listed listed_events[] = {
    {EV_CONFIGURE, {u_x, "\t\tConfigure zeb/s unit=%d, sm->sm_config=%x\n"}},
    {EV_RESET, {reset}},
    {EV_IOCTL, {u_cmd, "\t\tRcvd IOCTL unit=%d cmd=%s\n"}},
    {EV_TXSTATE, {u_state_state, "\t\tTx-State: unit=%d state=%s->%s\n"}},
    {EV_TXSTART, {u_x_d, "\tTx-Start: unit=%d cp=%x len=%d\n"}},
    {EV_NOTXBUF, {u_d, "\t\tNo Tx Buffer unit=%d buf->xbuf_tofill->d_word_count=%d\n"}},
    {EV_EMPTYWQ, {u_x, "\tEmpty Write Queue unit=%d queue=%x\n"}},
    {EV_EXTSTATUS, {ext_status}},
    {EV_TXINT, {txint}},
    {EV_TXWATCHDOG, {u, "\t\tTx Watch Timer Expired: unit=%d\n"}},
    {EV_TXDONE, {u_d_d, "\t\tTx Done unit=%d code=%d xbuf_toxmit->d_word_count=%d\n"}},
    {EV_RXOVERRUN, {u, "\t\tReceive Overrun: unit=%d\n"}},
    {EV_RXCRC, {u_d, "\t\tReceive CRC error: unit=%d crc_err=%d\n"}},
    {EV_EXTRECV, {ext_receive}},
    {EV_TREAD, {u, "\t\tT_READ: unit=%d\n"}},
    {EV_SENDUP, {u_d_x, "\t\tSend Up packet: unit=%d byte_cnt=%d rr1=%x\n"}},
    {EV_RXSHORT, {u_d, "\t\tReceive Short: unit=%d byte_cnt=%d\n"}},
    {EV_RXLONG, {u_d, "\t\tReceive long: unit=%d byte_cnt=%d\n"}},
    {EV_RXSOFT, {rxsoft}},
    {EV_NULLSLP, {u, "\t\tNull SLP: unit=%d \n"}},
    {EV_PUTNEXT, {u_x_x, "Putnext: unit=%d qp=%x msgp=%x\n"}},
    {EV_NOPUTNEXT, {u_x_x, "\t\tCannot putnext: unit=%d qp=%x, msgp=%x\n"}},
    {EV_RCVDPACKET, {rcvd_packet}},
    {EV_CTS_TIMEOUT, {u_d, "\t\tCTS Time Out unit=%d cts=%d\n"}},
    {EV_CTS_LOW, {u_x, "\t\tCTS LOW unit=%d s0=%x\n"}},
    {EV_CTS_HIGH, {u_x, "\t\tCTS HIGH unit=%d s0=%x\n"}},
    {EV_DCD_LOW, {u_x, "\t\tDCD LOW unit=%d s0=%x\n"}},
    {EV_DCD_HIGH, {u_x, "\t\tDCD HIGH unit=%d s0=%x\n"}},
    {EV_WRITEPUT, {u_x_x, "\tWrite Put: unit=%d qp=%x msg_type=%x\n"}},
    {EV_PUTQ, {u_x_x, "Put Queue: unit=%d qp=%x msgp=%x\n"}},
    {EV_WRITESRV, {write_service}},
    {EV_PROTO, {u_x_x, "\t\tkav_proto: unit=%d qp=%x msgp=%x\n"}},
    {EV_FLUSHQ, {u_x_x, "\t\tFlush Queue: unit=%d qp=%x mp->b_rptr=%x\n"}},
    {EV_READSRV, {u_x, "\tRead Service: unit=%d qp=%x\n"}},
    {EV_BTOM, {x_d, "\t\tkav_btom: bcopy from buf=%x len=%d\n"}},
    {EV_INTMAIN, {interrupt_main}},
    {EV_SCCINT, {u_x, "\t\tSCC Interrupt: unit=%d, dvector=%x\n"}},
    {EV_DMAINT, {u_x, "\t\tDMA Interrupt: unit=%d, st=%x\n"}},
    {EV_TXFINISH, {u_state, "\t\tTx Finish unit=%d tx_state=%s\n"}},
};

// Events the driver traces without a text of their own, known by number alone.
constexpr int general_events[] = {17,  20,  22,  33,  34,  35,  36,  37,  38,  39,
                                  50,  51,  52,  62,  64,  65,  68,  81,  82,  94,
                                  100, 111, 113, 114, 161, 224, 225, 226, 257, 258};

constexpr std::array<Row, NUM_EVENTS> build_event_table() {
  std::array<Row, NUM_EVENTS> table{};
  // Every slot gets the unlisted row first, so no printer in the table is null and parse_trace can
  // call through it unchecked. The two lists then overwrite their own slots; run after them, this
  // loop would erase their rows.
  for (Row& row : table) row = {event_line, UNLISTED_TEXT};
  for (int code : general_events) table[code - FIRST_EVENT] = {event_line, GENERAL_TEXT};
  for (const Listed& e : listed_events) table[e.code - FIRST_EVENT] = e.row;
  return table;
}

// No code may be listed twice, or one row would silently hide another.
constexpr bool codes_distinct() {
  std::array<int, NUM_EVENTS> seen{};
  // Two entries for code 17 would bring seen[1] to 2, whether they stand in one list or are split
  // over both.
  for (int code : general_events) ++seen[code - FIRST_EVENT];
  for (const Listed& e : listed_events) ++seen[e.code - FIRST_EVENT];
  for (int n : seen)
    if (n > 1) return false;
  return true;
}
static_assert(codes_distinct());
// That is 39 events with their own text plus 30 general ones; the sum has to change together with
// either list. The other 244 - 69 = 175 slots keep the unlisted row.
static_assert(std::size(listed_events) + std::size(general_events) == 69);

constexpr std::array<Row, NUM_EVENTS> event_table = build_event_table();

}  // namespace

void parse_trace(const trace_rec& r) {
  // The range test has to come before the subtraction below, since 15 or 260 would fall outside
  // slots 0 to 243.
  if (r.tr_event < FIRST_EVENT || r.tr_event > LAST_EVENT) {
    event_line(r, UNLISTED_TEXT);
    return;
  }
  const Row& row = event_table[r.tr_event - FIRST_EVENT];
  row.print(r, row.text);
}

}  // namespace zeb_trace
