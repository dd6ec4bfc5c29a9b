#pragma once
// Statements over the Firebird client API: TIBSQL (one statement, created in code) and TIBQuery
// (the same with the dataset names the forms use). Named parameters are written :Name or
// :"Name" in the SQL text and bound by value, never pasted into the text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IBDatabase.h"

// The one quoting helper for user text that must go into SQL text: a single-quoted literal with
// inner single quotes doubled. Prefer a parameter where the statement allows one.
std::string QuotedSQLString(std::string_view text);

// Statements executed by this process so far (every ExecQuery and Open); tests read it to count
// the queries an operation makes.
int64_t IBStatementsExecuted();

class TIBSQL;

// One column of the current row, by position.
class TIBField {
 public:
  TIBField(const TIBSQL* owner, int index) : owner_(owner), index_(index) {}
  int Index() const { return index_; }
  std::string Name() const;  // the column's alias
  bool IsNull() const;
  // Numbers convert between each other (a scaled value is rounded); text converts when it holds
  // a number; NULL gives 0 or empty text. A value out of the 32-bit range raises.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  // Text columns as their WIN1252 bytes (CHAR keeps its padding), numbers in decimal, dates and
  // times as ISO text, a blob column as its whole content.
  std::string AsString() const;
  // The blob id of a blob column.
  uint64_t AsQuad() const;
  bool AsBoolean() const;

 private:
  const TIBSQL* owner_;
  int index_;
};

// A parameter value, bound when the statement executes.
class TIBParam {
 public:
  enum class TKind { Null, Integer, Double, String, Quad };
  void Clear() { kind_ = TKind::Null; }
  void SetAsInteger(int32_t value) { SetAsInt64(value); }
  void SetAsInt64(int64_t value) {
    kind_ = TKind::Integer;
    int_ = value;
  }
  void SetAsDouble(double value) {
    kind_ = TKind::Double;
    double_ = value;
  }
  // WIN1252 bytes; a blob parameter receives them as a new blob.
  void SetAsString(std::string value) {
    kind_ = TKind::String;
    string_ = std::move(value);
  }
  void SetAsQuad(uint64_t blobId) {
    kind_ = TKind::Quad;
    int_ = int64_t(blobId);
  }
  void SetAsBoolean(bool value) { SetAsInt64(value ? 1 : 0); }
  TKind Kind() const { return kind_; }
  bool IsNull() const { return kind_ == TKind::Null; }
  int64_t IntValue() const { return int_; }
  double DoubleValue() const { return double_; }
  const std::string& StringValue() const { return string_; }

 private:
  TKind kind_ = TKind::Null;
  int64_t int_ = 0;
  double double_ = 0;
  std::string string_;
};

class TIBSQL {
 public:
  TIBSQL();
  explicit TIBSQL(TIBDatabase* database, TIBTransaction* transaction = nullptr);
  virtual ~TIBSQL();
  TIBSQL(const TIBSQL&) = delete;
  TIBSQL& operator=(const TIBSQL&) = delete;

  TIBDatabase* Database() const;
  void SetDatabase(TIBDatabase* database);
  TIBTransaction* Transaction() const;
  void SetTransaction(TIBTransaction* transaction);

  // The statement text, a line at a time; changing it releases the prepared statement.
  TStringLines SQL;
  // Off: the text is sent as it is (for PSQL bodies whose :names are not parameters).
  bool ParamCheck = true;

  void Prepare();
  bool Prepared() const;
  // Parameters by name (without regard to case) or by position. Unset parameters are NULL.
  int ParamCount();
  TIBParam& Params(int i);
  TIBParam& ParamByName(const std::string& name);

  // Runs the statement (the transaction must be active); a select's first row is then current.
  void ExecQuery();
  bool Eof() const;
  void Next();
  // Closes the cursor; the statement stays prepared.
  void Close();
  bool IsOpen() const;
  // Releases the statement on the server.
  void FreeHandle();

  int FieldCount() const;
  TIBField Fields(int i) const;
  TIBField FieldByName(const std::string& name) const;
  int FieldIndex(const std::string& name) const;  // -1 when absent

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  friend class TIBField;
  std::unique_ptr<Impl> impl_;
};

// The dataset query of the forms: the same statement with Open/Close/Active.
class TIBQuery : public TIBSQL {
 public:
  using TIBSQL::TIBSQL;
  void Open() { ExecQuery(); }
  bool Active() const { return IsOpen(); }
};
