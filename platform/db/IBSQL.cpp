/*
 * Runs SQL statements through the client's dynamic SQL calls and reads their results. TIBSQL
 * registers itself with its database and transaction so that they can close or free it. Prepare
 * turns :Name markers into ?, prepares the statement, describes output and input into XSQLDA
 * blocks and gives every output column its own nullable buffer. ExecQuery copies shared named
 * values, binds the inputs and runs the statement as a cursor, as a singleton returning one row,
 * or as a plain command; Next and Close then move through or end the result. TIBField reads the
 * current row's buffers and converts them to numbers, text or blob ids.
 */
#include "IBSQL.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "ClientLibrary.h"
#include "Encoding.h"
#include "IBBlob.h"
#include "private/Impl.h"

namespace {

// Counts every ExecQuery call that gets past Bind, across all statements and threads; it is
// incremented before the execute call, so failed executions count too.
std::atomic<int64_t> statementsExecuted{0};

// An XSQLDA with room for n variables, in the layout of this build (XSQLDA_LENGTH).
class TSqlda {
 public:
  explicit TSqlda(int n = 1) { Resize(n); }
  // Zeroed storage for n variables, at least 1, with the capacity in sqln; sqld, the count the
  // server fills in, stays 0 until a describe. A resize frees the old block, so pointers into old
  // variables become invalid.
  void Resize(int n) {
    if (n < 1) n = 1;
    storage_.reset(new char[XSQLDA_LENGTH(n)]());
    da()->version = SQLDA_VERSION1;
    da()->sqln = short(n);
  }
  XSQLDA* da() const { return reinterpret_cast<XSQLDA*>(storage_.get()); }
  // The statement's variable count, which after a describe can exceed the capacity sqln.
  int Count() const { return da()->sqld; }
  XSQLVAR& Var(int i) const { return da()->sqlvar[i]; }

 private:
  std::unique_ptr<char[]> storage_;
};

bool SameName(const std::string& a, const std::string& b) {
  // Compares case on ASCII letters only.
  return a.size() == b.size() && AsciiUpperCase(a) == AsciiUpperCase(b);
}

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// Digits and $ may follow the first character but cannot start a name.
bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// Replaces :Name and :"Name" by ? outside literals, quoted identifiers and comments, and lists
// the names in order (a ? written by hand gets an empty name).
std::string ParseParams(const std::string& sql, std::vector<std::string>& names) {
  std::string out;
  out.reserve(sql.size());
  size_t i = 0;
  const size_t n = sql.size();
  // Copies from i through the terminator found from `from` on, or to the end of the text when none
  // follows, so an unclosed literal or comment takes the rest unchanged.
  auto copyUntil = [&](size_t from, const char* end) {
    size_t stop = sql.find(end, from);
    stop = stop == std::string::npos ? n : stop + std::strlen(end);
    out.append(sql, i, stop - i);
    i = stop;
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // Literals and quoted identifiers are copied untouched, so the colon in 'a:b' is not a
      // parameter.
      copyUntil(i + 1, c == '\'' ? "'" : "\"");
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // A line comment runs to its newline, which is copied with it.
      copyUntil(i + 2, "\n");
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      copyUntil(i + 2, "*/");
    } else if (c == '?') {
      names.emplace_back();
      out += '?';
      ++i;
    } else if (c == ':' && i + 1 < n && sql[i + 1] == '"') {
      // :"My Name" gives the name My Name, with case and spaces kept.
      const size_t close = sql.find('"', i + 2);
      if (close == std::string::npos)
        throw EIBClientError(ibxeUsage, "Unterminated parameter name");
      names.push_back(sql.substr(i + 2, close - i - 2));
      out += '?';
      i = close + 1;
    } else if (c == ':' && i + 1 < n && IsIdentStart(sql[i + 1])) {
      size_t end = i + 1;
      while (end < n && IsIdentChar(sql[end])) ++end;
      names.push_back(sql.substr(i + 1, end - i - 1));
      out += '?';
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

ISC_QUAD ToQuad(uint64_t id) {
  ISC_QUAD q;
  q.gds_quad_high = ISC_LONG(uint32_t(id >> 32));
  q.gds_quad_low = ISC_ULONG(uint32_t(id));
  return q;
}
uint64_t FromQuad(const ISC_QUAD& q) {
  return (uint64_t(uint32_t(q.gds_quad_high)) << 32) | uint64_t(q.gds_quad_low);
}

// Multiplies ten n times; n of 0 or less gives 1.
int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

std::string ScaledToString(int64_t value, int scale) {
  // A non-negative scale multiplies: 12 with scale 2 gives "1200".
  if (scale >= 0) return std::to_string(value * Pow10(scale));
  const int digits = -scale;
  const bool negative = value < 0;
  // Negated in unsigned arithmetic so the most negative int64 still yields its magnitude.
  const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  std::string text = std::to_string(magnitude);
  // Pads with zeros so at least one digit stays before the point: -5 with scale -2 becomes "005",
  // then "0.05", then "-0.05".
  if (int(text.size()) <= digits) text.insert(0, size_t(digits + 1 - int(text.size())), '0');
  text.insert(text.size() - size_t(digits), ".");
  return negative ? "-" + text : text;
}

// Statement kinds from the info reply that run with a cursor.
enum : int {
  kStmtSelect = isc_info_sql_stmt_select,
  kStmtSelectForUpdate = isc_info_sql_stmt_select_for_upd
};

}  // namespace

// Doubles each single quote: it's becomes 'it''s'.
std::string QuotedSQLString(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += '\'';
  return out;
}

int64_t IBStatementsExecuted() {
  return statementsExecuted.load();
}

struct TIBSQL::Impl {
  TIBSQL* self = nullptr;
  TIBDatabase* database = nullptr;
  TIBTransaction* transaction = nullptr;
  // Allocated on the first Prepare and dropped by FreeHandle.
  isc_stmt_handle stmt = 0;
  bool prepared = false;
  // Statement kind from the info reply; 0 when the reply lacks it, and the statement then runs as
  // a non-select.
  int stmtType = 0;
  // One entry per ? in order; the entry is empty for a hand-written ? or when ParamCheck is off.
  std::vector<std::string> paramNames;
  std::vector<TIBParam> params;
  TSqlda out, in;
  // Owns each output column's buffer; the sqldata of each entry in out points into one of these.
  std::vector<std::unique_ptr<char[]>> outData;
  std::vector<short> outInd;
  // Input bytes bound for the current execution; the sqldata of each entry in in points into these
  // strings.
  std::vector<std::string> inData;
  std::vector<short> inInd;
  bool open = false;  // a cursor is open
  // True until a fetch or singleton execute delivers a row.
  bool eof = true;
  bool row = false;  // a current row is in the output buffers

  void Bind();
  bool Fetch();
  // Every field access goes through here, so reading with no current row or past the last column
  // raises.
  const XSQLVAR& Column(int i) const {
    if (!row) throw EIBClientError(ibxeUsage, "No current row");
    if (i < 0 || i >= out.Count())
      throw EIBClientError(ibxeNotFound, "Field index " + std::to_string(i) + " out of range");
    return out.Var(i);
  }
};

TIBSQL::TIBSQL() : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  // Editing the SQL text discards the prepared statement, so the next use prepares the new text.
  SQL.OnChange = [this] { FreeHandle(); };
}

TIBSQL::TIBSQL(TIBDatabase* database, TIBTransaction* transaction) : TIBSQL() {
  SetDatabase(database);
  // Falls back to the database's default transaction when none is given.
  SetTransaction(transaction ? transaction : database ? database->DefaultTransaction : nullptr);
}

TIBSQL::~TIBSQL() {
  try {
    FreeHandle();
  } catch (...) {
  }
  // Unregisters so that the database and transaction no longer call into this object.
  if (impl_->transaction) impl_->transaction->impl().statements.erase(this);
  if (impl_->database) impl_->database->impl().statements.erase(this);
}

TIBDatabase* TIBSQL::Database() const {
  return impl_->database;
}
TIBTransaction* TIBSQL::Transaction() const {
  return impl_->transaction;
}

void TIBSQL::SetDatabase(TIBDatabase* database) {
  if (database == impl_->database) return;
  // The statement handle belongs to the old connection, so it is freed before the switch.
  FreeHandle();
  if (impl_->database) impl_->database->impl().statements.erase(this);
  impl_->database = database;
  if (database) database->impl().statements.insert(this);
}

void TIBSQL::SetTransaction(TIBTransaction* transaction) {
  if (transaction == impl_->transaction) return;
  // Only the open cursor is ended; the prepared statement is kept across a transaction change.
  Close();
  if (impl_->transaction) impl_->transaction->impl().statements.erase(this);
  impl_->transaction = transaction;
  if (transaction) transaction->impl().statements.insert(this);
}

bool TIBSQL::Prepared() const {
  return impl_->prepared;
}

void TIBSQL::Prepare() {
  if (impl_->prepared) return;
  const auto& api = FbApi();
  auto& d = *impl_;
  isc_db_handle* db = DatabaseHandle(d.database, "prepare");
  isc_tr_handle* tr = TransactionHandle(d.transaction, "prepare");
  TBoundedCall bounded(d.database);
  std::vector<std::string> names;
  const std::string text = ParamCheck ? ParseParams(SQL.Text(), names) : SQL.Text();
  ISC_STATUS_ARRAY status{};
  // A handle left over from an earlier failed prepare is reused.
  if (!d.stmt) {
    if (api.isc_dsql_alloc_statement2(status, db, &d.stmt) != 0)
      RaiseIBError(status, "allocate statement");
  }
  // Room for one column first; the prepare reports the real count in sqld.
  d.out.Resize(1);
  // Text of 65536 bytes or more is passed with length 0, which the client reads as a
  // null-terminated string.
  const unsigned short length = text.size() < 65536 ? (unsigned short)text.size() : 0;
  if (api.isc_dsql_prepare(status, tr, &d.stmt, length, text.c_str(),
                           (unsigned short)d.database->SQLDialect, d.out.da()) != 0)
    RaiseIBError(status, "prepare");
  // When there are more columns than room, the block is enlarged and described again so every
  // XSQLVAR is filled.
  if (d.out.Count() > d.out.da()->sqln) {
    d.out.Resize(d.out.Count());
    if (api.isc_dsql_describe(status, &d.stmt, SQLDA_VERSION1, d.out.da()) != 0)
      RaiseIBError(status, "describe");
  }
  // Statement kind: a select opens a cursor, anything with output runs as a singleton.
  const char item = isc_info_sql_stmt_type;
  char info[16] = {};
  if (api.isc_dsql_sql_info(status, &d.stmt, 1, &item, sizeof info, info) != 0)
    RaiseIBError(status, "statement info");
  d.stmtType = 0;
  if (info[0] == isc_info_sql_stmt_type) {
    // The reply has the same layout as the blob info reply: item, 2-byte length, value.
    const short len = short(api.isc_vax_integer(info + 1, 2));
    if (len > 0 && len <= 4) d.stmtType = int(api.isc_vax_integer(info + 3, len));
  }
  d.in.Resize(1);
  if (api.isc_dsql_describe_bind(status, &d.stmt, SQLDA_VERSION1, d.in.da()) != 0)
    RaiseIBError(status, "describe parameters");
  if (d.in.Count() > d.in.da()->sqln) {
    d.in.Resize(d.in.Count());
    if (api.isc_dsql_describe_bind(status, &d.stmt, SQLDA_VERSION1, d.in.da()) != 0)
      RaiseIBError(status, "describe parameters");
  }
  // Output buffers, each column nullable so NULL is always reported.
  const int columns = d.out.Count();
  d.outData.clear();
  d.outInd.assign(size_t(columns), 0);
  for (int i = 0; i < columns; ++i) {
    XSQLVAR& v = d.out.Var(i);
    // The low bit of sqltype is the nullable flag; it is stripped to get the base type.
    const int type = v.sqltype & ~1;
    // A VARCHAR needs 2 more bytes for its length prefix, and every buffer gets at least 8:
    // VARCHAR(10) gets 12 bytes, INTEGER gets 8.
    size_t size = size_t(v.sqllen) + (type == SQL_VARYING ? 2 : 0);
    if (size < 8) size = 8;
    d.outData.emplace_back(new char[size]());
    v.sqldata = d.outData.back().get();
    // Forcing the nullable flag makes the server fill sqlind for every column, which IsNull and
    // the readers check.
    v.sqltype = short(type | 1);
    v.sqlind = &d.outInd[size_t(i)];
  }
  const int inputs = d.in.Count();
  if (ParamCheck) {
    // The number of markers in the scanned text must equal the server's parameter count, or names
    // would pair with the wrong slots.
    if (int(names.size()) != inputs)
      throw EIBClientError(ibxeUsage, "Statement has " + std::to_string(inputs) +
                                          " parameters but its text names " +
                                          std::to_string(names.size()));
  } else {
    // Without ParamCheck every parameter is nameless, so only Params(i) reaches it.
    names.assign(size_t(inputs), std::string());
  }
  // Re-preparing replaces any values set before.
  std::vector<TIBParam> values(static_cast<size_t>(inputs));
  d.paramNames = std::move(names);
  d.params = std::move(values);
  // Set last, so a throw above leaves the statement unprepared and the next call prepares it
  // again.
  d.prepared = true;
}

int TIBSQL::ParamCount() {
  Prepare();
  return int(impl_->params.size());
}

TIBParam& TIBSQL::Params(int i) {
  Prepare();
  if (i < 0 || i >= int(impl_->params.size()))
    throw EIBClientError(ibxeNotFound, "Parameter index " + std::to_string(i) + " out of range");
  return impl_->params[size_t(i)];
}

// A name used twice in the text is one parameter: setting it sets every place it stands. The
// returned object is the first place; ExecQuery copies it to the others.
TIBParam& TIBSQL::ParamByName(const std::string& name) {
  Prepare();
  auto& d = *impl_;
  // The first place whose name matches without regard to ASCII case is returned.
  for (size_t i = 0; i < d.paramNames.size(); ++i)
    if (SameName(d.paramNames[i], name)) return d.params[i];
  throw EIBClientError(ibxeNotFound, "Parameter \"" + name + "\" not found");
}

void TIBSQL::Impl::Bind() {
  const int inputs = in.Count();
  // Copy each named value to the later places of the same name.
  for (size_t i = 0; i < paramNames.size(); ++i) {
    // Hand-written ? marks are never merged.
    if (paramNames[i].empty()) continue;
    // Each later place copies from the first earlier place with the same name: with :a, :b, :a the
    // third takes the first's value and overwrites anything set through Params(2).
    for (size_t j = 0; j < i; ++j)
      if (SameName(paramNames[i], paramNames[j])) {
        params[i] = params[j];
        break;
      }
  }
  // Rebuilt on each execution; sqldata is pointed into these strings below.
  inData.assign(size_t(inputs), std::string());
  inInd.assign(size_t(inputs), 0);
  for (int i = 0; i < inputs; ++i) {
    XSQLVAR& v = in.Var(i);
    const int described = v.sqltype & ~1;
    const TIBParam& p = params[size_t(i)];
    std::string& data = inData[size_t(i)];
    v.sqlind = &inInd[size_t(i)];
    // Replaces the described type with the type of the value sent, marked nullable, and points
    // sqldata at the copied bytes.
    auto set = [&](int type, const void* bytes, size_t size, short scale = 0) {
      data.assign(static_cast<const char*>(bytes), size);
      v.sqltype = short(type | 1);
      v.sqllen = short(size);
      v.sqlscale = scale;
      v.sqldata = data.data();
    };
    switch (p.Kind()) {
      case TIBParam::TKind::Null: {
        inInd[size_t(i)] = -1;
        // The buffer is sized from the described length plus 8 so that it is never empty; the -1
        // indicator marks the NULL.
        data.assign(size_t(v.sqllen) + 8, '\0');
        v.sqltype = short(described | 1);
        v.sqldata = data.data();
        break;
      }
      case TIBParam::TKind::Integer: {
        const int64_t value = p.IntValue();
        if (described == SQL_BLOB || described == SQL_QUAD)
          throw EIBClientError(ibxeConversion, "Parameter \"" + paramNames[size_t(i)] +
                                                   "\": an integer cannot go into a blob");
        // Integers go to a BOOLEAN as one byte, 0 or 1, and to every other type as INT64: 42 for a
        // DOUBLE column is sent as INT64 42.
        if (described == SQL_BOOLEAN) {
          const char b = value ? 1 : 0;
          set(SQL_BOOLEAN, &b, 1);
        } else {
          set(SQL_INT64, &value, sizeof value);
        }
        break;
      }
      case TIBParam::TKind::Double: {
        const double value = p.DoubleValue();
        set(SQL_DOUBLE, &value, sizeof value);
        break;
      }
      case TIBParam::TKind::String: {
        if (described == SQL_BLOB) {
          // Text for a blob parameter is first stored as a new blob in the statement's
          // transaction, and its id is sent instead.
          const ISC_QUAD q = ToQuad(IBWriteBlob(*database, *transaction, p.StringValue()));
          set(SQL_BLOB, &q, sizeof q);
          break;
        }
        // 32767 is the largest length sqllen, a short, can carry.
        if (p.StringValue().size() > 32767)
          throw EIBClientError(ibxeConversion, "Parameter \"" + paramNames[size_t(i)] +
                                                   "\": text longer than 32767 bytes");
        // A text column's character set is kept in sqlsubtype; any other described type gets 0.
        const short charset =
            (described == SQL_TEXT || described == SQL_VARYING) ? v.sqlsubtype : 0;
        set(SQL_TEXT, p.StringValue().data(), p.StringValue().size());
        v.sqlsubtype = charset;
        if (data.empty()) v.sqldata = data.data();
        break;
      }
      case TIBParam::TKind::Quad: {
        // A Quad value is an existing blob id, sent unchanged.
        const ISC_QUAD q = ToQuad(uint64_t(p.IntValue()));
        set(SQL_BLOB, &q, sizeof q);
        break;
      }
    }
  }
}

bool TIBSQL::Impl::Fetch() {
  TBoundedCall bounded(database);
  ISC_STATUS_ARRAY status{};
  const ISC_STATUS result = FbApi().isc_dsql_fetch(status, &stmt, SQLDA_VERSION1, out.da());
  // 100 is the fetch result for no more rows.
  if (result == 100) {
    eof = true;
    row = false;
    return false;
  }
  if (result != 0) RaiseIBError(status, "fetch");
  row = true;
  eof = false;
  return true;
}

void TIBSQL::ExecQuery() {
  auto& d = *impl_;
  // A cursor still open from the previous run is closed before the new execute.
  if (d.open) Close();
  Prepare();
  isc_tr_handle* tr = TransactionHandle(d.transaction, "execute");
  const auto& api = FbApi();
  d.Bind();
  ++statementsExecuted;
  TBoundedCall bounded(d.database);
  ISC_STATUS_ARRAY status{};
  // No input block is passed when the statement has no parameters.
  XSQLDA* in = d.in.Count() ? d.in.da() : nullptr;
  d.row = false;
  d.eof = true;
  // A select opens a cursor and fetches the first row at once, so Eof is already true after
  // ExecQuery when no row matched.
  if (d.stmtType == kStmtSelect || d.stmtType == kStmtSelectForUpdate) {
    if (api.isc_dsql_execute(status, tr, &d.stmt, SQLDA_VERSION1, in) != 0)
      RaiseIBError(status, "execute");
    d.open = true;
    d.Fetch();
  } else if (d.out.Count() > 0) {
    if (api.isc_dsql_execute2(status, tr, &d.stmt, SQLDA_VERSION1, in, d.out.da()) != 0)
      RaiseIBError(status, "execute");
    d.row = true;
    d.eof = false;
  } else {
    if (api.isc_dsql_execute(status, tr, &d.stmt, SQLDA_VERSION1, in) != 0)
      RaiseIBError(status, "execute");
  }
}

bool TIBSQL::Eof() const {
  return impl_->eof;
}
bool TIBSQL::IsOpen() const {
  // A singleton row counts as open even without a server cursor, so a hard transaction end also
  // clears it.
  return impl_->open || impl_->row;
}

void TIBSQL::Next() {
  auto& d = *impl_;
  if (d.eof) return;
  if (!d.open) {  // a singleton result has one row
    d.eof = true;
    d.row = false;
    return;
  }
  d.Fetch();
}

// Row state is cleared even when no cursor is open, which is how a singleton result ends.
void TIBSQL::Close() {
  auto& d = *impl_;
  d.row = false;
  d.eof = true;
  if (!d.open) return;
  d.open = false;
  // Nothing is sent to the server when the statement handle, database or connection is gone.
  if (!d.stmt || !d.database || !d.database->Connected()) return;
  TBoundedCall bounded(d.database);
  ISC_STATUS_ARRAY status{};
  if (FbApi().isc_dsql_free_statement(status, &d.stmt, DSQL_close) != 0)
    RaiseIBError(status, "close cursor");
}

void TIBSQL::FreeHandle() {
  auto& d = *impl_;
  try {
    Close();
  } catch (...) {
    // the drop below releases the cursor too
  }
  // Marked unprepared before the drop, so even a failing drop leaves the next Prepare to start
  // over.
  d.prepared = false;
  if (d.stmt) {
    isc_stmt_handle stmt = d.stmt;
    // Cleared before the call so that a failed drop leaves no handle to be freed a second time.
    d.stmt = 0;
    if (d.database && d.database->Connected()) {
      TBoundedCall bounded(d.database);
      ISC_STATUS_ARRAY status{};
      if (FbApi().isc_dsql_free_statement(status, &stmt, DSQL_drop) != 0)
        RaiseIBError(status, "free statement");
    }
  }
}

int TIBSQL::FieldCount() const {
  // Returns 0 before Prepare, even if an earlier text had columns.
  return impl_->prepared ? impl_->out.Count() : 0;
}

TIBField TIBSQL::Fields(int i) const {
  // Checks the row and the index now, so an invalid field is reported here rather than on its
  // first read.
  impl_->Column(i);
  return TIBField(this, i);
}

int TIBSQL::FieldIndex(const std::string& name) const {
  const auto& out = impl_->out;
  if (!impl_->prepared) return -1;
  // An exact match is searched first and a case-insensitive one second, so with columns A and a,
  // each exact name finds its own column.
  for (int i = 0; i < out.Count(); ++i)
    if (std::string(out.Var(i).aliasname, size_t(out.Var(i).aliasname_length)) == name) return i;
  for (int i = 0; i < out.Count(); ++i)
    if (SameName(std::string(out.Var(i).aliasname, size_t(out.Var(i).aliasname_length)), name))
      return i;
  return -1;
}

TIBField TIBSQL::FieldByName(const std::string& name) const {
  const int i = FieldIndex(name);
  if (i < 0) throw EIBClientError(ibxeNotFound, "Field \"" + name + "\" not found");
  return Fields(i);
}

// ---- TIBField --------------------------------------------------------------------------------

namespace {

[[noreturn]] void ConversionError(const std::string& field, const std::string& what) {
  throw EIBClientError(ibxeConversion, "Field \"" + field + "\": " + what);
}

int64_t RoundScaled(int64_t value, int scale) {
  // Rounds half away from zero: 12345 with scale -2 gives 123 (remainder 45), 12350 gives 124, and
  // -12350 gives -124.
  if (scale >= 0) return value * Pow10(scale);
  const int64_t p = Pow10(-scale);
  const int64_t q = value / p, r = value % p;
  if (2 * (r < 0 ? -r : r) >= p) return q + (value < 0 ? -1 : 1);
  return q;
}

}  // namespace

std::string TIBField::Name() const {
  const XSQLVAR& v = owner_->impl().Column(index_);
  return std::string(v.aliasname, size_t(v.aliasname_length));
}

bool TIBField::IsNull() const {
  const XSQLVAR& v = owner_->impl().Column(index_);
  return *v.sqlind == -1;
}

int64_t TIBField::AsInt64() const {
  const XSQLVAR& v = owner_->impl().Column(index_);
  // NULL reads as 0; IsNull tells the two apart.
  if (*v.sqlind == -1) return 0;
  const char* p = v.sqldata;
  switch (v.sqltype & ~1) {
    case SQL_SHORT: {
      int16_t x;
      std::memcpy(&x, p, 2);
      return RoundScaled(x, v.sqlscale);
    }
    case SQL_LONG: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return RoundScaled(x, v.sqlscale);
    }
    case SQL_INT64: {
      int64_t x;
      std::memcpy(&x, p, 8);
      return RoundScaled(x, v.sqlscale);
    }
    case SQL_BOOLEAN:
      return *p ? 1 : 0;
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      const double d = AsDouble();
      // The range test also rejects NaN, which fails both comparisons.
      if (!(d > -9.2e18 && d < 9.2e18)) ConversionError(Name(), "value out of range");
      return std::llround(d);
    }
    case SQL_TEXT:
    case SQL_VARYING: {
      std::string text = AsString();
      // Blanks are trimmed because CHAR values are padded with spaces: '  42 ' gives 42, while
      // '4.2' and an all-blank value raise.
      const auto first = text.find_first_not_of(' ');
      const auto last = text.find_last_not_of(' ');
      if (first == std::string::npos) ConversionError(Name(), "'' is not a number");
      text = text.substr(first, last - first + 1);
      int64_t x = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
      if (ec == std::errc() && end == text.data() + text.size()) return x;
      ConversionError(Name(), "'" + text + "' is not an integer");
    }
    default:
      ConversionError(Name(), "not a number");
  }
}

int32_t TIBField::AsInteger() const {
  const int64_t x = AsInt64();
  if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max())
    ConversionError(Name(), std::to_string(x) + " does not fit 32 bits");
  return int32_t(x);
}

double TIBField::AsDouble() const {
  const XSQLVAR& v = owner_->impl().Column(index_);
  if (*v.sqlind == -1) return 0;
  const char* p = v.sqldata;
  // A stored 1234 with scale -2 reads as 12.34.
  const double scale = std::pow(10.0, v.sqlscale);
  switch (v.sqltype & ~1) {
    case SQL_SHORT: {
      int16_t x;
      std::memcpy(&x, p, 2);
      return x * scale;
    }
    case SQL_LONG: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return x * scale;
    }
    case SQL_INT64: {
      int64_t x;
      std::memcpy(&x, p, 8);
      return double(x) * scale;
    }
    case SQL_FLOAT: {
      float x;
      std::memcpy(&x, p, 4);
      return x;
    }
    case SQL_DOUBLE: {
      double x;
      std::memcpy(&x, p, 8);
      return x;
    }
    case SQL_BOOLEAN:
      return *p ? 1 : 0;
    case SQL_TEXT:
    case SQL_VARYING: {
      const std::string text = AsString();
      char* end = nullptr;
      const double d = std::strtod(text.c_str(), &end);
      while (end && *end == ' ') ++end;
      if (text.empty() || !end || *end) ConversionError(Name(), "'" + text + "' is not a number");
      return d;
    }
    default:
      ConversionError(Name(), "not a number");
  }
}

bool TIBField::AsBoolean() const {
  return AsInt64() != 0;
}

uint64_t TIBField::AsQuad() const {
  const XSQLVAR& v = owner_->impl().Column(index_);
  if (*v.sqlind == -1) return 0;
  const int type = v.sqltype & ~1;
  if (type != SQL_BLOB && type != SQL_QUAD && type != SQL_ARRAY)
    ConversionError(Name(), "not a blob");
  ISC_QUAD q;
  std::memcpy(&q, v.sqldata, sizeof q);
  return FromQuad(q);
}

std::string TIBField::AsString() const {
  const auto& d = owner_->impl();
  const XSQLVAR& v = d.Column(index_);
  if (*v.sqlind == -1) return {};
  const char* p = v.sqldata;
  char buffer[64];
  switch (v.sqltype & ~1) {
    case SQL_TEXT:
      // CHAR returns the full declared length, including trailing padding.
      return std::string(p, size_t(v.sqllen));
    case SQL_VARYING: {
      uint16_t len;
      std::memcpy(&len, p, 2);
      // A stored length above the column size is clamped so that reading stays inside the buffer.
      if (len > v.sqllen) len = uint16_t(v.sqllen);
      return std::string(p + 2, len);
    }
    case SQL_SHORT: {
      int16_t x;
      std::memcpy(&x, p, 2);
      return ScaledToString(x, v.sqlscale);
    }
    case SQL_LONG: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return ScaledToString(x, v.sqlscale);
    }
    case SQL_INT64: {
      int64_t x;
      std::memcpy(&x, p, 8);
      return ScaledToString(x, v.sqlscale);
    }
    case SQL_FLOAT:
    case SQL_DOUBLE: {
      const double x = AsDouble();
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
      // Shortest text that reads back as the same double; when to_chars fails the result is empty.
      return std::string(buffer, ec == std::errc() ? end : buffer);
    }
    case SQL_BOOLEAN:
      return *p ? "true" : "false";
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, p, sizeof ts);
      struct tm t {};
      FbApi().isc_decode_timestamp(&ts, &t);
      // tm_year counts from 1900 and tm_mon from 0, hence the adjustments.
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                    t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
      return buffer;
    }
    case SQL_TYPE_DATE: {
      ISC_DATE date;
      std::memcpy(&date, p, sizeof date);
      struct tm t {};
      FbApi().isc_decode_sql_date(&date, &t);
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1,
                    t.tm_mday);
      return buffer;
    }
    case SQL_TYPE_TIME: {
      ISC_TIME time;
      std::memcpy(&time, p, sizeof time);
      struct tm t {};
      FbApi().isc_decode_sql_time(&time, &t);
      std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
      return buffer;
    }
    case SQL_BLOB: {
      if (!d.database || !d.transaction) ConversionError(Name(), "no transaction to read the blob");
      // The whole blob is read from the database on each call, in the statement's transaction.
      return IBReadBlob(*d.database, *d.transaction, AsQuad());
    }
    case SQL_NULL:
      return {};
    default:
      ConversionError(Name(), "type " + std::to_string(v.sqltype & ~1) + " has no text form");
  }
}
