/*
 * Builds the syntax tree of a T-SQL batch, or of one expression, by recursive descent over the
 * tokens of tokenize. A single cursor moves forward through the tokens, each parse method consumes
 * what it recognises and returns an owned node, and the first thing that fits no rule throws
 * SyntaxError. Expressions go through a ladder of methods, one for each precedence level.
 * Single-row INSERT ... VALUES statements can skip that work: when a store of shapes is given, a
 * statement that differs from a kept one only in its literals is copied from it with the new
 * values filled in.
 */
#include "Parser.h"

#include <cstdlib>

namespace septima::sql {

// The owner's dot is written whenever a database is present, even with no owner, so database db
// and name t give "db..t" and not "db.t", which would read as owner db.
std::string ObjectName::text() const {
  std::string r;
  if (!server.empty()) r += server + ".";
  if (!database.empty()) r += database + ".";
  if (!database.empty() || !owner.empty()) r += owner + ".";
  return r + name;
}

// A hit moves the entry to the front, so the back of the list is the least recently used one.
// splice relinks the node without moving it, so iterators held in the map stay valid. The pointer
// returned belongs to the store and must not be used after a later keep, which may evict it.
const InsertStmt *StatementShapes::find(const std::string &key) {
  auto it = byKey_.find(key);
  if (it == byKey_.end()) return nullptr;
  if (it->second != recent_.begin()) recent_.splice(recent_.begin(), recent_, it->second);
  return it->second->stmt.get();
}

// If the key is already kept, the statement passed in is dropped and the id of the older one is
// returned, so one key never has two ids at a time.
uint64_t StatementShapes::keep(std::string key, std::unique_ptr<InsertStmt> stmt) {
  if (auto it = byKey_.find(key); it != byKey_.end()) return it->second->stmt->shape;
  if (recent_.size() >= kKept) {
    // The key is read from the last node, so the map entry has to go before pop_back destroys that
    // string.
    byKey_.erase(std::string_view(recent_.back().key));
    recent_.pop_back();
  }
  // Ids only count up, so the id of an evicted shape is not handed out again.
  stmt->shape = ++lastId_;
  recent_.push_front({std::move(key), std::move(stmt)});
  // The view must be taken from the key inside the list node: the parameter was moved from on the
  // line above, and the node's string stays at its address while the entry lives.
  byKey_.emplace(std::string_view(recent_.front().key), recent_.begin());
  return lastId_;
}

namespace {

// shapeKey leaves out the values of exactly these tokens, and keepShape and fromShape collect
// exactly these tokens to fill a row. All three must use this one test, or values would land in
// the wrong places.
bool literalToken(const Token &t) {
  return t.type == TokType::Number || t.type == TokType::String || t.type == TokType::NString ||
         t.type == TokType::Binary;
}

// A VALUES item a shape can carry: a literal (a number's minus folded in), NULL or DEFAULT.
bool shapeValue(const Expr &e) {
  // Anything computed is turned down, because its tokens do not map one to one onto values. That
  // includes +5, which parses as a Unary node, while -5 is a plain Number whose text has the sign.
  switch (e.kind) {
  case ExprKind::Number: case ExprKind::String: case ExprKind::NString: case ExprKind::Binary:
    return e.args.empty() && !e.query;
  case ExprKind::Null: case ExprKind::Default:
    return true;
  default:
    return false;
  }
}

// A copy of a kept single-row INSERT whose literals, in order, take the texts
// of the literal tokens given.
std::unique_ptr<InsertStmt> insertFromShape(const InsertStmt &shape, const Token *const *literals) {
  // The caller must supply one literal for each value that is neither NULL nor DEFAULT, in source
  // order; nothing is checked here. The shape must have a row. Everything is copied, so the result
  // shares nothing with the kept statement.
  auto s = std::make_unique<InsertStmt>();
  s->table = shape.table;
  s->columns = shape.columns;
  s->shape = shape.shape;
  auto &row = s->values.emplace_back();
  row.reserve(shape.values[0].size());
  for (const auto &v : shape.values[0]) {
    auto e = std::make_unique<Expr>(v->kind);
    if (v->kind != ExprKind::Null && v->kind != ExprKind::Default) {
      // The sign comes from the shape and the digits from the token. A shape made from -1 and a
      // token 7 give "-7". This holds because the minus is an operator token and so part of the
      // key.
      const std::string &text = (*literals++)->text;
      // a number's minus is folded into its literal
      if (v->kind == ExprKind::Number && !v->text.empty() && v->text[0] == '-') e->text = "-" + text;
      else e->text = text;
    }
    row.push_back(std::move(e));
  }
  return s;
}

// startsStatement uses this list to see where the previous statement stops. END and ELSE begin no
// statement, but they do close one, so that RETURN directly before END is read as having no value.
const char *kStatementWords[] = {
    "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "ALTER", "DROP", "USE", "SET", "BEGIN",
    "COMMIT", "ROLLBACK", "SAVE", "DECLARE", "IF", "WHILE", "PRINT", "RETURN", "BREAK", "CONTINUE",
    "EXEC", "EXECUTE", "TRUNCATE", "CHECKPOINT", "END", "ELSE", "RECONFIGURE", "RAISERROR", "WAITFOR", "GOTO",
    "GRANT", "DENY", "REVOKE", "DBCC", "KILL", "BACKUP", "RESTORE", "OPEN", "FETCH", "CLOSE", "DEALLOCATE",
};

// One object parses one text. The tokens do not change after construction, so references and
// pointers to them stay good while p_ moves. After a SyntaxError the position and depth are left
// as they were, so the object is not meant to be used again.
class Parser {
public:
  Parser(std::string_view src, const ParseOptions &opt)
      : src_(src), toks_(tokenize(src, opt.quotedIdentifier)), shapes_(opt.shapes), quoted_(opt.quotedIdentifier) {
    // An Error token can only be the last one. Throwing here means that no parse method has to
    // deal with it. Unclosed quotes and unclosed comments share number 105, and the token's text
    // is the message.
    if (!toks_.empty() && toks_.back().type == TokType::Error) {
      const Token &t = toks_.back();
      throw SyntaxError(105, t.text, t.line);
    }
  }

  Batch batch() {
    Batch b;
    // Semicolons before the first statement do not clear this, so ";CREATE PROC ..." still counts
    // as first.
    bool first = true;
    while (!atEnd()) {
      if (isOp(";")) {
        ++p_;
        continue;
      }
      // CREATE PROCEDURE and its relatives are parsed far below this loop and read the member, not
      // the parameter, to check that they open the batch.
      firstStmt_ = first;
      // Zero means there is no store or the statement is no candidate, and the normal parse runs.
      const size_t end = shapes_ ? insertShapeEnd() : 0;
      if (!end) {
        b.statements.push_back(statement(first));
      } else {
        // The key has to be built before parsing, while p_ still points at INSERT. A hit replaces
        // the parse; a miss parses as usual and then offers the result to the store under the same
        // key.
        std::string key = shapeKey(end);
        if (const InsertStmt *shape = shapes_->find(key)) {
          b.statements.push_back(fromShape(*shape, end));
        } else {
          const size_t start = p_;
          b.statements.push_back(statement(first));
          keepShape(std::move(key), start, end, *b.statements.back());
        }
      }
      first = false;
    }
    return b;
  }

  // Accepts a text that is one whole expression. Anything left over, even a semicolon, is a syntax
  // error.
  ExprPtr lonelyExpression() {
    auto e = expr();
    if (!atEnd()) fail();
    return e;
  }

private:
  std::string_view src_;
  std::vector<Token> toks_;
  // Index of the next token to read. It may move beyond the last token, so reads go through cur
  // and at, which clamp it.
  size_t p_ = 0;
  bool firstStmt_ = true;
  // Borrowed from the caller's options and null when INSERT shapes are not wanted.
  StatementShapes *shapes_ = nullptr;
  bool quoted_ = true;
  // Scratch list reused from one INSERT to the next to save allocations. It points into toks_ and
  // is refilled before each use.
  std::vector<const Token *> literals_;

  // ---- statements of a kept shape
  // Where an INSERT at the current token would end if it is a single-row
  // INSERT ... VALUES (...) (the next token no comma that adds a row); 0
  // when it is not one.
  size_t insertShapeEnd() const {
    // A cheap scan that only balances parentheses and looks at words outside them; it does not
    // prove that the statement is valid. keepShape compares its guess with where the real parse
    // ended.
    if (!isWord("INSERT")) return 0;
    int depth = 0;
    bool values = false;
    // The scan looks at no more than about 4096 tokens, which limits its cost on long statements.
    // One that has not closed its row by then takes the normal path.
    for (size_t k = p_ + 1; k < toks_.size() && k < p_ + 4096; ++k) {
      const Token &t = toks_[k];
      switch (t.type) {
      // shapeValue would refuse a variable in the row anyway, so the scan gives up at once.
      case TokType::End: case TokType::Error: case TokType::Variable: case TokType::GlobalVar:
        return 0;
      case TokType::Word:
        if (depth == 0) {
          // Outside parentheses only the table name, INTO and the like may come before VALUES, and
          // no other word may stand between VALUES and its row. The words listed belong to the
          // other INSERT forms.
          if (srv::iequals(t.text, "VALUES")) values = true;
          else if (values || srv::iequals(t.text, "SELECT") || srv::iequals(t.text, "EXEC") ||
                   srv::iequals(t.text, "EXECUTE") || srv::iequals(t.text, "DEFAULT") || srv::iequals(t.text, "BULK"))
            return 0;
        }
        break;
      case TokType::Op:
        if (t.text == "(") {
          ++depth;
        } else if (t.text == ")") {
          if (--depth < 0) return 0;
          if (depth == 0 && values) {
            // A comma after the row's closing parenthesis means another row, which shapes do not
            // cover. Otherwise the result is the index just after that parenthesis: in "INSERT t
            // VALUES (1)" the tokens are 0 to 5 and the result is 6.
            const Token &next = toks_[std::min(k + 1, toks_.size() - 1)];
            return next.type == TokType::Op && next.text == "," ? 0 : k + 1;
          }
        }
        break;
      default:
        break;
      }
    }
    return 0;
  }
  // The tokens from here to end, each literal's value left out (its kind kept).
  std::string shapeKey(size_t end) const {
    // Room for each token's kind byte, four length bytes and its text. Literals need less, so this
    // may be too much but not too little.
    size_t size = 1;
    for (size_t k = p_; k < end; ++k) size += 5 + toks_[k].text.size();
    std::string key;
    key.reserve(size);
    // Double quotes mean a name under one setting and a string under the other, so the two
    // settings never share a key.
    key += quoted_ ? 'q' : 'u';
    for (size_t k = p_; k < end; ++k) {
      const Token &t = toks_[k];
      // "VALUES (1, 'a')" and "VALUES (2, 'b')" give the same key, while N'b' gives another
      // because its token kind differs. Words go in as written, so insert and INSERT are kept
      // apart too.
      key += char('A' + int(t.type));
      if (literalToken(t)) continue;
      // the text's length first, so that no text runs into the next token's
      const uint32_t n = uint32_t(t.text.size());
      // Without the length, two different token sequences could join into the same bytes, as the
      // bytes that mark a kind are also ordinary letters.
      key.append(reinterpret_cast<const char *>(&n), sizeof n);
      key += t.text;
    }
    return key;
  }
  void keepShape(std::string key, size_t start, size_t end, Stmt &st) {
    // If the parser stopped somewhere other than the scan predicted, the key does not describe
    // this statement and must not be kept under it. The next test repeats the conditions on the
    // finished tree, where they are certain.
    if (p_ != end || st.kind != StmtKind::Insert) return;
    auto &ins = static_cast<InsertStmt &>(st);
    if (ins.values.size() != 1 || ins.query || ins.exec || ins.bulk || ins.defaultValues) return;
    size_t literals = 0;
    for (const auto &v : ins.values[0]) {
      if (!v || !shapeValue(*v)) return;
      literals += v->kind != ExprKind::Null && v->kind != ExprKind::Default;
    }
    // The range starts at the saved start, since p_ already stands after the statement.
    literals_.clear();
    for (size_t k = start; k < end; ++k)
      if (literalToken(toks_[k])) literals_.push_back(&toks_[k]);
    // Each literal token must belong to exactly one value of the row. With a count that differs, a
    // later fill would shift values between columns.
    if (literals_.size() != literals) return;
    // The store receives its own copy, so the statement in the batch stays with the caller. It is
    // given the id as well, so the first use carries the same id as the ones copied later.
    ins.shape = shapes_->keep(std::move(key), insertFromShape(ins, literals_.data()));
  }
  StmtPtr fromShape(const InsertStmt &shape, size_t end) {
    // Only valid after a key match, which guarantees the same tokens apart from literal values,
    // and so the right number of literals.
    literals_.clear();
    for (size_t k = p_; k < end; ++k)
      if (literalToken(toks_[k])) literals_.push_back(&toks_[k]);
    auto s = insertFromShape(shape, literals_.data());
    // statement() is bypassed here, so the line is set by hand, and before p_ moves off the
    // INSERT.
    s->line = cur().line;
    p_ = end;
    return s;
  }

  // ---- token helpers
  // past the end (a value expected after the last token) reads as the end
  const Token &cur() const { return toks_[std::min(p_, toks_.size() - 1)]; }
  // Looks k tokens ahead. Beyond the list it gives the last token, so callers can look ahead
  // without checking the length.
  const Token &at(size_t k) const { return toks_[std::min(p_ + k, toks_.size() - 1)]; }
  bool atEnd() const { return cur().type == TokType::End; }
  // Matches reserved and plain words alike, in any case. A bracketed [select] is a QuotedName and
  // never matches, which is how a keyword can serve as a name.
  bool isWord(const char *w, size_t k = 0) const {
    const Token &t = at(k);
    return t.type == TokType::Word && srv::iequals(t.text, w);
  }
  bool isOp(const char *o, size_t k = 0) const {
    const Token &t = at(k);
    return t.type == TokType::Op && t.text == o;
  }
  // Moves on only when the word matches, so a failed call costs nothing and calls can be chained
  // as alternatives. Ignoring the result makes the word optional.
  bool accept(const char *w) {
    if (isWord(w)) {
      ++p_;
      return true;
    }
    return false;
  }
  bool acceptOp(const char *o) {
    if (isOp(o)) {
      ++p_;
      return true;
    }
    return false;
  }
  void expect(const char *w) {
    if (!accept(w)) fail();
  }
  void expectOp(const char *o) {
    if (!acceptOp(o)) fail();
  }
  [[noreturn]] void fail() const {
    const Token *t = &cur();
    // At the end of the text the message names the last token read instead: "SELECT 1 +" fails
    // near '+'. Only a failure before anything was read reports an empty name.
    if (t->type == TokType::End && p_ > 0) t = &toks_[std::min(p_, toks_.size()) - 1];
    if (t->type == TokType::End) throw SyntaxError(102, "Incorrect syntax near ''.", t->line);
    // A reserved word has its own number, 156; everything else is 102. Names and strings are shown
    // without their quotes, other tokens as written.
    if (t->type == TokType::Word && t->keyword)
      throw SyntaxError(156, "Incorrect syntax near the keyword '" + t->text + "'.", t->line);
    std::string near = t->type == TokType::Word || t->type == TokType::QuotedName || t->type == TokType::String ||
                               t->type == TokType::NString
                           ? t->text
                           : std::string(t->raw);
    throw SyntaxError(102, "Incorrect syntax near '" + near + "'.", t->line);
  }
  // Offset just after the last token consumed, so white space and comments that follow it do not
  // count. At least one token must have been consumed.
  size_t endOfPrev() const {
    const Token &t = toks_[std::min(p_, toks_.size()) - 1];
    return t.pos + t.raw.size();
  }
  // The source text from pos to the last consumed token. Callers save cur().pos before parsing and
  // must call this before they consume anything more, such as a closing parenthesis.
  std::string sourceFrom(size_t pos) const { return std::string(src_.substr(pos, endOfPrev() - pos)); }

  // A reserved word is a name only when it is bracketed or quoted.
  bool isNameTok(size_t k = 0) const {
    const Token &t = at(k);
    return t.type == TokType::QuotedName || (t.type == TokType::Word && !t.keyword);
  }
  std::string name() {
    if (!isNameTok()) fail();
    return toks_[p_++].text;
  }
  // An identifier that may also be a keyword used as a plain word (option names).
  std::string anyWord() {
    const Token &t = cur();
    if (t.type != TokType::Word && t.type != TokType::QuotedName) fail();
    ++p_;
    return t.text;
  }
  // BACKUP and RESTORE: a value, a database name, devices and options.
  DumpValue dumpValue() {
    // Reserved words pass as bare names here, as any Word does. The token reference stays valid
    // after p_ moves, since it points into the vector.
    const Token &t = cur();
    DumpValue v;
    switch (t.type) {
    case TokType::String:
    case TokType::NString: v.kind = DumpValue::Text; break;
    case TokType::Number: v.kind = DumpValue::Number; break;
    case TokType::Variable: v.kind = DumpValue::Variable; break;
    case TokType::Word:
    case TokType::QuotedName: v.kind = DumpValue::Name; break;
    default: fail();
    }
    v.text = t.text;
    ++p_;
    return v;
  }
  DumpValue dumpName() {
    // Stricter than dumpValue for bare words: a database or logical device called by a reserved
    // word has to be bracketed.
    if (cur().type == TokType::Variable) return dumpValue();
    return {DumpValue::Name, name()};
  }
  std::vector<DumpDevice> dumpDevices() {
    std::vector<DumpDevice> out;
    do {
      DumpDevice d;
      // The type word counts only when "=" follows. TAPE on its own is not reserved and is read as
      // the name of a device.
      if ((isWord("DISK") || isWord("TAPE") || isWord("PIPE")) && isOp("=", 1)) {
        d.type = srv::upperAscii(anyWord());
        ++p_;
        d.value = dumpValue();
        // A path has to be a string or a variable; a bare word or a number after "=" is an error.
        if (d.value.kind != DumpValue::Text && d.value.kind != DumpValue::Variable) fail();
      } else {
        d.value = dumpName();
      }
      out.push_back(std::move(d));
    } while (acceptOp(","));
    return out;
  }
  std::vector<DumpOption> dumpOptions() {
    std::vector<DumpOption> out;
    do {
      DumpOption o;
      // Any word is accepted as an option, alone or with "= value"; whether the option exists is
      // not checked here. MOVE is the one form with two values, joined by TO.
      o.name = srv::upperAscii(anyWord());
      if (o.name == "MOVE") {
        o.value = dumpValue();
        expect("TO");
        o.moveTo = dumpValue();
      } else if (acceptOp("=")) {
        o.value = dumpValue();
      }
      out.push_back(std::move(o));
    } while (acceptOp(","));
    return out;
  }
  // T-SQL needs no separator between statements, so methods with an optional operand ask this
  // before reading one. A plain word followed by a colon is a label and counts as a start.
  bool startsStatement(size_t k = 0) const {
    const Token &t = at(k);
    if (t.type != TokType::Word) return false;
    if (!t.keyword && isOp(":", k + 1)) return true; // a label
    for (auto w : kStatementWords)
      if (srv::iequals(t.text, w)) return true;
    return false;
  }

  ObjectName objectName() {
    std::vector<std::string> parts;
    parts.push_back(name());
    while (isOp(".")) {
      ++p_;
      // Two dots in a row give an empty part. The second dot is left for the loop, which consumes
      // it on its next pass, so "db..t" becomes db, empty, t.
      if (isOp(".")) {
        parts.emplace_back();
        continue;
      }
      parts.push_back(name());
    }
    if (parts.size() > 4) fail();
    ObjectName o;
    o.parts = int(parts.size());
    // Parts are assigned from the right, because the ones missing are the leading ones. "db..t"
    // gives name t, an empty owner, database db and parts 3.
    o.name = parts.back();
    if (parts.size() >= 2) o.owner = parts[parts.size() - 2];
    if (parts.size() >= 3) o.database = parts[parts.size() - 3];
    if (parts.size() == 4) o.server = parts[0];
    return o;
  }

  // ---- statements
  StmtPtr statement(bool firstInBatch) {
    // The line is read before the body moves the cursor, so a statement that spans lines reports
    // where it starts. Nested blocks, IF and WHILE come back through here and so count towards the
    // depth limit.
    const int line = cur().line;
    DepthGuard g(depth_, line);
    StmtPtr s = statementBody(firstInBatch);
    s->line = line;
    return s;
  }

  StmtPtr statementBody(bool firstInBatch) {
    // Chooses the statement by its first word. firstInBatch is true only when called from batch,
    // and permits a procedure call without EXEC.
    const Token &t = cur();
    // Labels are tested first, because a plain word at the start of a batch would otherwise be
    // taken for a procedure name.
    if (t.type == TokType::Word && !t.keyword && isOp(":", 1)) {
      auto l = std::make_unique<JumpStmt>(StmtKind::Label);
      l->name = t.text;
      p_ += 2;
      return l;
    }
    if (accept("GOTO")) {
      auto g = std::make_unique<JumpStmt>(StmtKind::Goto);
      g->name = name();
      return g;
    }
    if (isOp("(")) return selectStatement();
    if (t.type != TokType::Word) {
      // A bracketed procedure name may open a batch without EXEC; elsewhere a quoted name starts
      // nothing.
      if (firstInBatch && t.type == TokType::QuotedName) return execBody(false);
      fail();
    }
    if (isWord("SELECT")) return selectStatement();
    if (isWord("INSERT")) return insertStatement();
    if (isWord("UPDATE")) return updateStatement();
    if (isWord("DELETE")) return deleteStatement();
    if (isWord("CREATE")) return createStatement();
    if (isWord("ALTER")) return alterStatement();
    if (isWord("DROP")) return dropStatement();
    if (isWord("TRUNCATE")) {
      ++p_;
      expect("TABLE");
      auto s = std::make_unique<TruncateStmt>();
      s->table = objectName();
      return s;
    }
    if (isWord("USE")) {
      ++p_;
      auto s = std::make_unique<UseStmt>();
      s->database = name();
      return s;
    }
    if (isWord("SET")) return setStatement();
    if (isWord("GRANT") || isWord("DENY") || isWord("REVOKE")) return permissionStatement();
    if (isWord("BEGIN")) {
      // BEGIN opens a block unless the next word shows that it is a transaction.
      if (isWord("TRAN", 1) || isWord("TRANSACTION", 1) || isWord("DISTRIBUTED", 1)) {
        p_ += 1;
        accept("DISTRIBUTED");
        ++p_;
        auto s = std::make_unique<TranStmt>(StmtKind::BeginTran);
        s->name = tranName();
        return s;
      }
      ++p_;
      auto b = std::make_unique<BlockStmt>();
      // Loops until the END that belongs to this block; inner blocks consume their own through the
      // recursive call. Reaching the end of the text first is an error.
      while (!isWord("END")) {
        if (atEnd()) fail();
        if (acceptOp(";")) continue;
        b->body.push_back(statement(false));
      }
      ++p_;
      return b;
    }
    if (isWord("COMMIT") || isWord("ROLLBACK")) {
      const bool commit = isWord("COMMIT");
      ++p_;
      // TRAN, TRANSACTION, WORK or nothing may follow. The name after it is optional, and is empty
      // when absent.
      if (!accept("TRAN") && !accept("TRANSACTION")) accept("WORK");
      auto s = std::make_unique<TranStmt>(commit ? StmtKind::CommitTran : StmtKind::RollbackTran);
      s->name = tranName();
      return s;
    }
    if (isWord("SAVE")) {
      ++p_;
      if (!accept("TRAN")) expect("TRANSACTION");
      auto s = std::make_unique<TranStmt>(StmtKind::SaveTran);
      s->name = tranName();
      // A savepoint must have a name, unlike the other transaction statements.
      if (s->name.empty()) fail();
      return s;
    }
    if (isWord("DECLARE")) return declareStatement();
    if (isWord("IF")) {
      ++p_;
      auto s = std::make_unique<IfStmt>();
      s->cond = expr();
      s->then = statement(false);
      // A semicolon may stand between the first branch and ELSE. If no ELSE follows, the semicolon
      // has merely been consumed as a separator. With nested IFs the inner one sees ELSE first and
      // takes it.
      acceptOp(";");
      if (accept("ELSE")) s->otherwise = statement(false);
      return s;
    }
    if (isWord("WHILE")) {
      ++p_;
      auto s = std::make_unique<WhileStmt>();
      s->cond = expr();
      s->body = statement(false);
      return s;
    }
    if (isWord("PRINT")) {
      ++p_;
      auto s = std::make_unique<PrintStmt>();
      s->value = expr();
      return s;
    }
    if (isWord("RETURN")) {
      ++p_;
      auto s = std::make_unique<ReturnStmt>();
      // Without this test "RETURN SELECT 1" would try to read SELECT as the value; instead it
      // gives a RETURN without a value, followed by a query.
      if (!atEnd() && !startsStatement() && !isOp(";")) s->value = expr();
      return s;
    }
    if (accept("WAITFOR")) {
      auto s = std::make_unique<WaitforStmt>();
      if (!accept("DELAY")) {
        expect("TIME");
        s->delay = false;
      }
      s->value = expr();
      return s;
    }
    if (accept("RAISERROR")) {
      auto s = std::make_unique<RaiserrorStmt>();
      expectOp("(");
      s->message = expr();
      expectOp(",");
      s->severity = expr();
      expectOp(",");
      s->state = expr();
      while (acceptOp(",")) s->args.push_back(expr());
      expectOp(")");
      if (accept("WITH")) {
        do {
          if (accept("LOG")) s->log = true;
          else if (accept("NOWAIT")) s->nowait = true;
          else if (accept("SETERROR")) s->setError = true;
          else fail();
        } while (acceptOp(","));
      }
      return s;
    }
    if (isWord("OPEN") || isWord("CLOSE") || isWord("DEALLOCATE")) {
      StmtKind k = isWord("OPEN") ? StmtKind::Open : isWord("CLOSE") ? StmtKind::Close : StmtKind::Deallocate;
      ++p_;
      auto c = std::make_unique<CursorStmt>(k);
      c->cursor = cursorRef();
      return c;
    }
    if (accept("FETCH")) return fetchStatement();
    if (accept("BREAK")) return std::make_unique<SimpleStmt>(StmtKind::Break);
    if (accept("CONTINUE")) return std::make_unique<SimpleStmt>(StmtKind::Continue);
    if (accept("CHECKPOINT")) return std::make_unique<SimpleStmt>(StmtKind::Checkpoint);
    if (isWord("DBCC")) {
      ++p_;
      auto s = std::make_unique<DbccStmt>();
      // The command name may be a reserved word, so name() would be too strict here.
      s->command = upperAscii(anyWord());
      if (acceptOp("(")) {
        if (!isOp(")")) {
          do s->args.push_back(expr());
          while (acceptOp(","));
        }
        expectOp(")");
      }
      if (accept("WITH")) {
        do s->options.push_back(upperAscii(anyWord()));
        while (acceptOp(","));
      }
      return s;
    }
    if (isWord("KILL")) {
      ++p_;
      auto s = std::make_unique<KillStmt>();
      s->spid = expr();
      return s;
    }
    if (isWord("BACKUP")) {
      ++p_;
      auto s = std::make_unique<BackupStmt>();
      if (accept("LOG")) s->log = true;
      else if (!accept("DATABASE")) fail();
      s->database = dumpName();
      if (accept("TO")) s->devices = dumpDevices();
      if (accept("WITH")) s->options = dumpOptions();
      return s;
    }
    if (isWord("RESTORE")) {
      ++p_;
      auto s = std::make_unique<RestoreStmt>();
      static const std::pair<const char *, RestoreStmt::What> kinds[] = {
          {"DATABASE", RestoreStmt::Database},         {"LOG", RestoreStmt::Log},
          {"HEADERONLY", RestoreStmt::HeaderOnly},     {"LABELONLY", RestoreStmt::LabelOnly},
          {"FILELISTONLY", RestoreStmt::FileListOnly}, {"VERIFYONLY", RestoreStmt::VerifyOnly}};
      bool known = false;
      // The flag stops the search after the first match. Without it, "RESTORE DATABASE log" would
      // match DATABASE and then also swallow the database name as the LOG form.
      for (const auto &[word, what] : kinds)
        if (!known && accept(word)) {
          s->what = what;
          known = true;
        }
      if (!known) fail();
      // The four forms that only inspect a device name no database and must have FROM. For
      // DATABASE and LOG the name is required and FROM is optional.
      const bool media = s->what != RestoreStmt::Database && s->what != RestoreStmt::Log;
      if (!media) s->database = dumpName();
      if (media) expect("FROM");
      if (media || accept("FROM")) s->devices = dumpDevices();
      if (accept("WITH")) s->options = dumpOptions();
      return s;
    }
    if (accept("RECONFIGURE")) {
      auto r = std::make_unique<SimpleStmt>(StmtKind::Reconfigure);
      if (accept("WITH")) {
        expect("OVERRIDE");
        r->withOverride = true;
      }
      return r;
    }
    if (isWord("EXEC") || isWord("EXECUTE")) {
      ++p_;
      return execBody(true);
    }
    // A batch such as "sp_help authors" calls a procedure without EXEC. Anywhere but at the start,
    // an unknown word is a syntax error.
    if (firstInBatch && !t.keyword) return execBody(false);
    fail();
  }

  std::vector<std::string> nameList() {
    // Needs the parentheses and at least one name.
    std::vector<std::string> out;
    expectOp("(");
    do out.push_back(name());
    while (acceptOp(","));
    expectOp(")");
    return out;
  }

  StmtPtr permissionStatement() {
    StmtKind k = isWord("GRANT") ? StmtKind::Grant : isWord("DENY") ? StmtKind::Deny : StmtKind::Revoke;
    ++p_;
    auto s = std::make_unique<PermissionStmt>(k);
    // After REVOKE the word GRANT can only open GRANT OPTION FOR, so it is handled before the
    // privileges are read.
    if (k == StmtKind::Revoke && isWord("GRANT") && isWord("OPTION", 1)) {
      p_ += 2;
      expect("FOR");
      s->grantOptionFor = true;
    }
    if (accept("ALL")) {
      s->all = true;
      accept("PRIVILEGES");
    } else {
      do {
        if (accept("CREATE")) {
          std::string w;
          // The w.empty() test keeps the loop from consuming a second word once one has matched.
          // PROC is stored as PROCEDURE, so readers see a single spelling.
          for (const char *c : {"DATABASE", "DEFAULT", "PROCEDURE", "PROC", "RULE", "TABLE", "VIEW"})
            if (w.empty() && accept(c)) w = c;
          if (w.empty()) fail();
          s->privileges.push_back("CREATE " + std::string(w == "PROC" ? "PROCEDURE" : w));
        } else if (accept("BACKUP")) {
          if (accept("DATABASE")) s->privileges.push_back("BACKUP DATABASE");
          else if (accept("LOG")) s->privileges.push_back("BACKUP LOG");
          else fail();
        } else {
          std::string w;
          for (const char *c : {"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES", "EXECUTE", "EXEC"})
            if (w.empty() && accept(c)) w = c;
          if (w.empty()) fail();
          s->privileges.push_back(w == "EXEC" ? "EXECUTE" : w);
          // Columns may stand after a privilege or after the object. Both go into one list for the
          // whole statement: "SELECT (a), UPDATE (b)" gives a and b.
          if (isOp("(")) {
            auto cols = nameList();
            s->columns.insert(s->columns.end(), cols.begin(), cols.end());
          }
        }
      } while (acceptOp(","));
    }
    if (accept("ON")) {
      s->onObject = true;
      s->object = objectName();
      if (isOp("(")) {
        auto cols = nameList();
        s->columns.insert(s->columns.end(), cols.begin(), cols.end());
      }
    }
    // REVOKE takes either FROM or TO; GRANT and DENY take only TO.
    if (k == StmtKind::Revoke) {
      if (!accept("FROM")) expect("TO");
    } else {
      expect("TO");
    }
    // Grantees are read with anyWord because PUBLIC is reserved and name() would refuse it.
    do s->grantees.push_back(anyWord());
    while (acceptOp(","));
    if (k == StmtKind::Grant && accept("WITH")) {
      expect("GRANT");
      expect("OPTION");
      s->withGrantOption = true;
    }
    // CASCADE belongs to DENY and REVOKE, and AS to GRANT and REVOKE. A word that does not fit is
    // left unread for the next statement to deal with.
    if (k != StmtKind::Grant && accept("CASCADE")) s->cascade = true;
    if (k != StmtKind::Deny && accept("AS")) s->asRole = anyWord();
    return s;
  }

  // Returns an empty string when no name follows. The startsStatement test keeps a label on the
  // next line from being read as the transaction's name.
  std::string tranName() {
    if (cur().type == TokType::Variable) return toks_[p_++].text;
    if (isNameTok() && !startsStatement()) return name();
    return {};
  }

  StmtPtr execBody(bool keyword) {
    // The caller has already consumed EXEC, if there was one; keyword says whether. Only with EXEC
    // may a parenthesised string follow, to be run as a batch.
    auto s = std::make_unique<ExecStmt>();
    if (keyword && isOp("(")) {
      ++p_;
      s->dynamic.push_back(expr());
      expectOp(")");
      return s;
    }
    // Looking ahead for "=" separates "EXEC @rc = proc", where the variable receives the status,
    // from "EXEC @proc", where it names the procedure. Both can occur in one call.
    if (cur().type == TokType::Variable && isOp("=", 1)) {
      s->statusVar = cur().text;
      p_ += 2;
    }
    if (cur().type == TokType::Variable) {
      s->procVariable = toks_[p_++].text;
    } else {
      s->procedure = objectName();
      // "proc;2" picks member 2 of a numbered group. No statement starts with a number, so a
      // semicolon before a number cannot be a separator, and any other semicolon ends the call.
      if (isOp(";") && at(1).type == TokType::Number) {
        ++p_;
        s->procNumber = std::atoi(toks_[p_++].text.c_str());
      }
    }
    // arguments: stop at a statement start or the end
    if (atEnd() || isOp(";") || (startsStatement() && !isWord("DEFAULT"))) return s;
    for (;;) {
      ExecArg a;
      // A variable followed by "=" names the parameter; without it the variable is the value.
      if (cur().type == TokType::Variable && isOp("=", 1)) {
        a.name = cur().text;
        p_ += 2;
      }
      // The empty branch leaves the value null, which is how DEFAULT is told from an explicit NULL
      // expression.
      if (accept("DEFAULT")) {
      } else if (cur().type == TokType::Word && !cur().keyword && !isOp(".", 1) && !isOp("(", 1)) {
        // bare words are taken as strings: sp_help authors
        auto e = std::make_unique<Expr>(ExprKind::String);
        e->text = toks_[p_++].text;
        a.value = std::move(e);
      } else {
        a.value = expr();
      }
      if (accept("OUTPUT") || accept("OUT")) a.output = true;
      s->args.push_back(std::move(a));
      if (!acceptOp(",")) break;
    }
    return s;
  }

  StmtPtr declareStatement() {
    ++p_;
    auto s = std::make_unique<DeclareStmt>();
    // A cursor is declared by a plain name and a variable by @name, so the word after the name
    // settles which form this is. INSENSITIVE and SCROLL come before the word CURSOR in the older
    // syntax.
    if (isNameTok() && (isWord("CURSOR", 1) || isWord("INSENSITIVE", 1) || isWord("SCROLL", 1))) {
      auto c = std::make_unique<DeclareCursorStmt>();
      c->name = name();
      if (accept("INSENSITIVE")) c->def.insensitive = true;
      if (accept("SCROLL")) c->def.scroll = true;
      // Once either word has stood before CURSOR, the option list after it is not accepted. A
      // plain "DECLARE c CURSOR" may use that list.
      const bool sql92 = c->def.insensitive || c->def.scroll;
      expect("CURSOR");
      cursorBody(c->def, sql92);
      return c;
    }
    do {
      if (cur().type != TokType::Variable) fail();
      VarDecl v;
      v.name = toks_[p_++].text;
      accept("AS");
      // A cursor variable has no type; the flag alone marks it.
      if (accept("CURSOR")) v.cursor = true;
      else v.type = typeName();
      s->vars.push_back(std::move(v));
    } while (acceptOp(","));
    return s;
  }

  StmtPtr setStatement() {
    ++p_;
    if (cur().type == TokType::Variable) {
      auto s = std::make_unique<SetVariableStmt>();
      s->name = toks_[p_++].text;
      expectOp("=");
      if (accept("CURSOR")) {
        s->cursor = std::make_unique<CursorDef>();
        cursorBody(*s->cursor, false);
        return s;
      }
      // Only a lone variable on the right qualifies: "SET @a = @b" records @b here and also parses
      // it as the value, while "SET @a = @b + 1" leaves cursorVariable empty.
      if (cur().type == TokType::Variable && (atEnd() || at(1).type == TokType::End || isOp(";", 1) || startsStatement(1))) {
        // may name a cursor variable; the executor decides
        s->cursorVariable = cur().text;
      }
      s->value = expr();
      return s;
    }
    auto s = std::make_unique<SetOptionStmt>();
    if (isWord("TRANSACTION")) {
      ++p_;
      expect("ISOLATION");
      expect("LEVEL");
      s->options.push_back("TRANSACTION ISOLATION LEVEL");
      std::string v;
      // Collects the level's words into one string with single spaces, such as "READ UNCOMMITTED".
      // At least one is required, and which combinations form a level is not checked here.
      while (cur().type == TokType::Word && !startsStatement() && !isWord("ON") && !isWord("OFF") &&
             (isWord("READ") || isWord("COMMITTED") || isWord("UNCOMMITTED") || isWord("REPEATABLE") ||
              isWord("SERIALIZABLE"))) {
        if (!v.empty()) v += ' ';
        v += upperAscii(toks_[p_++].text);
      }
      if (v.empty()) fail();
      s->value = v;
      return s;
    }
    // This option names a table between the option and ON or OFF, so it cannot go through the
    // general path below.
    if (isWord("IDENTITY_INSERT")) {
      ++p_;
      s->options.push_back("IDENTITY_INSERT");
      s->table = objectName();
      if (accept("ON")) s->value = "ON";
      else {
        expect("OFF");
        s->value = "OFF";
      }
      return s;
    }
    // These options are two words and are stored as one string, "STATISTICS IO". Other options may
    // come as a comma list that shares one value.
    if (isWord("STATISTICS") && (isWord("IO", 1) || isWord("TIME", 1) || isWord("PROFILE", 1))) {
      s->options.push_back("STATISTICS " + upperAscii(at(1).text));
      p_ += 2;
    } else {
      s->options.push_back(upperAscii(anyWord()));
    }
    while (acceptOp(",")) s->options.push_back(upperAscii(anyWord()));
    // A value is required. Words are folded to upper case so that on and ON compare equal, while
    // strings, quoted names and variables keep their case.
    const Token &v = cur();
    if (v.type == TokType::Word || v.type == TokType::Number || v.type == TokType::Variable ||
        v.type == TokType::String || v.type == TokType::NString || v.type == TokType::QuotedName) {
      s->value = v.type == TokType::Word ? upperAscii(v.text) : v.text;
      // The lexer gives the sign as a token of its own, so the sign and the number are joined
      // here.
      ++p_;
    } else if (isOp("-") && at(1).type == TokType::Number) {
      s->value = "-" + at(1).text;
      p_ += 2;
    } else {
      fail();
    }
    return s;
  }

  // ---- SELECT
  std::unique_ptr<SelectStmt> selectStatement() {
    // Guarded separately from expr, because parenthesised queries and derived tables recurse here
    // without passing through an expression.
    DepthGuard g(depth_, cur().line);
    auto s = std::make_unique<SelectStmt>();
    // Only the first operand gets the outer statement, so only it may bring an ORDER BY out of its
    // parentheses.
    querySpecOrParen(s->spec, s.get());
    while (accept("UNION")) {
      SelectStmt::Union u;
      u.all = accept("ALL");
      querySpecOrParen(u.spec, nullptr);
      s->unions.push_back(std::move(u));
    }
    if (isWord("ORDER")) {
      ++p_;
      expect("BY");
      do {
        OrderItem o;
        o.expr = expr();
        if (accept("DESC")) o.desc = true;
        else accept("ASC");
        s->orderBy.push_back(std::move(o));
      } while (acceptOp(","));
    }
    // COMPUTE is not supported and fails here, so that the message names it.
    if (isWord("COMPUTE")) fail();
    // FOR BROWSE and the OPTION hints are consumed but leave nothing in the tree. The parentheses
    // of OPTION are counted, since hints may contain their own.
    if (isWord("FOR") && isWord("BROWSE", 1)) p_ += 2;
    if (isWord("OPTION") && isOp("(", 1)) {
      p_ += 2;
      int depth = 1;
      while (depth > 0 && !atEnd()) {
        if (isOp("(")) ++depth;
        if (isOp(")")) --depth;
        ++p_;
      }
    }
    return s;
  }

  void querySpecOrParen(QuerySpec &q, SelectStmt *outer) {
    if (isOp("(")) {
      ++p_;
      auto inner = selectStatement();
      expectOp(")");
      // The result has to fit into a single QuerySpec, which has no place for a UNION, so a
      // parenthesised union is turned down. An inner ORDER BY is accepted only where there is an
      // outer statement to move it to.
      if (!inner->unions.empty() || (!inner->orderBy.empty() && !outer)) fail();
      q = std::move(inner->spec);
      if (outer && !inner->orderBy.empty()) outer->orderBy = std::move(inner->orderBy);
      return;
    }
    querySpec(q);
  }

  // The clauses are tried once each in their fixed order. One out of place is left unread, and the
  // caller fails on it or takes it for a new statement.
  void querySpec(QuerySpec &q) {
    expect("SELECT");
    if (accept("DISTINCT")) q.distinct = true;
    else accept("ALL");
    if (accept("TOP")) {
      if (isOp("(")) {
        ++p_;
        q.top = expr();
        expectOp(")");
      } else {
        // Without parentheses only a number or a variable may follow TOP. A full expression would
        // misread "TOP 10 * FROM t" as a multiplication.
        if (cur().type != TokType::Number && cur().type != TokType::Variable) fail();
        q.top = primary();
      }
      if (accept("PERCENT")) q.topPercent = true;
      if (isWord("WITH") && isWord("TIES", 1)) {
        p_ += 2;
        q.withTies = true;
      }
    }
    do q.items.push_back(selectItem());
    while (acceptOp(","));
    if (accept("INTO")) q.into = objectName();
    if (accept("FROM")) q.from = tableList();
    if (accept("WHERE")) q.where = expr();
    if (isWord("GROUP")) {
      ++p_;
      expect("BY");
      if (accept("ALL")) q.groupAll = true;
      do q.groupBy.push_back(expr());
      while (acceptOp(","));
      // WITH is consumed only when CUBE or ROLLUP follows, since it can also belong to a clause
      // that an enclosing statement reads, such as WITH CHECK OPTION of a view.
      if (isWord("WITH") && (isWord("CUBE", 1) || isWord("ROLLUP", 1))) {
        ++p_;
        if (accept("CUBE")) q.withCube = true;
        else {
          expect("ROLLUP");
          q.withRollup = true;
        }
      }
    }
    if (accept("HAVING")) q.having = expr();
  }

  // Decides whether an alias without AS comes next. Reserved words are excluded, or FROM would
  // become the alias of the last column; a label on the next line is excluded too.
  bool aliasFollows() const {
    const Token &t = cur();
    if (t.type == TokType::QuotedName || t.type == TokType::String) return true;
    return t.type == TokType::Word && !t.keyword && !startsStatement();
  }

  SelectItem selectItem() {
    SelectItem it;
    if (isOp("*")) {
      ++p_;
      it.star = true;
      return it;
    }
    // "@v = expr" assigns and "name = expr" gives an alias. Both are tested before expr(), which
    // would read them as comparisons.
    if (cur().type == TokType::Variable && isOp("=", 1)) {
      it.assignVar = cur().text;
      p_ += 2;
      it.expr = expr();
      return it;
    }
    if ((isNameTok() || cur().type == TokType::String) && isOp("=", 1)) {
      it.alias = cur().text;
      it.hasAlias = true;
      p_ += 2;
      it.expr = expr();
      return it;
    }
    it.expr = expr();
    // nameExpr returns a Star node for "t.*". It is turned into the item's own form, with the
    // qualifier moved across and expr left null, so that both spellings of a star look alike to
    // readers.
    if (it.expr->kind == ExprKind::Star) {
      it.star = true;
      it.starQualifier = it.expr->parts;
      it.expr.reset();
      return it;
    }
    if (accept("AS")) {
      const Token &t = cur();
      // After AS even a reserved word is taken as the alias, which the form without AS does not
      // allow.
      if (t.type != TokType::Word && t.type != TokType::QuotedName && t.type != TokType::String) fail();
      it.alias = t.text;
      it.hasAlias = true;
      ++p_;
    } else if (aliasFollows()) {
      it.alias = cur().text;
      it.hasAlias = true;
      ++p_;
    }
    return it;
  }

  std::vector<TableRefPtr> tableList() {
    std::vector<TableRefPtr> v;
    do v.push_back(joinedTable());
    while (acceptOp(","));
    return v;
  }

  TableRefPtr joinedTable() {
    // The loop makes joins lean left: "a JOIN b ON x JOIN c ON y" gives a join whose left side is
    // the join of a and b.
    TableRefPtr left = tablePrimary();
    for (;;) {
      JoinType jt = JoinType::None;
      if (isWord("JOIN") || isWord("INNER")) {
        if (accept("INNER")) {
        }
        jt = JoinType::Inner;
      } else if (isWord("LEFT") || isWord("RIGHT") || isWord("FULL")) {
        jt = isWord("LEFT") ? JoinType::Left : isWord("RIGHT") ? JoinType::Right : JoinType::Full;
        ++p_;
        accept("OUTER");
      } else if (isWord("CROSS")) {
        ++p_;
        jt = JoinType::Cross;
      } else {
        break;
      }
      // A join hint between the join type and JOIN is consumed and dropped.
      if (accept("LOOP") || accept("HASH") || accept("MERGE") || accept("REMOTE")) {
      }
      expect("JOIN");
      auto j = std::make_unique<TableRef>();
      j->kind = TableRef::Join;
      j->join = jt;
      j->left = std::move(left);
      j->right = tablePrimary();
      // CROSS JOIN has no ON condition; every other kind must have one.
      if (jt != JoinType::Cross) {
        // nested joins: a JOIN b JOIN c ON .. ON ..
        if (!isWord("ON")) {
          // "a LEFT JOIN b JOIN c ON x ON y" arrives here with b as the right side and no ON yet.
          // continueJoin turns b into "b JOIN c ON x", and the ON y that remains belongs to the
          // outer join, which gives a LEFT JOIN (b JOIN c ON x) ON y.
          if (isWord("JOIN") || isWord("INNER") || isWord("LEFT") || isWord("RIGHT") || isWord("FULL")) {
            // right-nested form; parse the rest with the right side as a new left
            TableRefPtr r = std::move(j->right);
            j->right = continueJoin(std::move(r));
          }
        }
        expect("ON");
        j->on = expr();
      }
      left = std::move(j);
    }
    return left;
  }

  TableRefPtr continueJoin(TableRefPtr left) {
    // Builds the join whose left side is already read and consumes exactly one ON for it. The
    // innermost join takes the first ON: in "a JOIN b JOIN c JOIN d ON 1 ON 2 ON 3" condition 1
    // goes to c and d, 2 to b, and 3 to a.
    JoinType jt = JoinType::Inner;
    if (accept("INNER")) {
    } else if (isWord("LEFT") || isWord("RIGHT") || isWord("FULL")) {
      jt = isWord("LEFT") ? JoinType::Left : isWord("RIGHT") ? JoinType::Right : JoinType::Full;
      ++p_;
      accept("OUTER");
    }
    expect("JOIN");
    auto j = std::make_unique<TableRef>();
    j->kind = TableRef::Join;
    j->join = jt;
    j->left = std::move(left);
    j->right = tablePrimary();
    if (!isWord("ON")) j->right = continueJoin(std::move(j->right));
    expect("ON");
    j->on = expr();
    return j;
  }

  TableRefPtr tablePrimary() {
    DepthGuard g(depth_, cur().line);
    auto t = std::make_unique<TableRef>();
    if (isOp("(")) {
      // SELECT or a second parenthesis marks a derived table, which must have an alias. Otherwise
      // the parentheses only group a join, and the inner node is returned without a wrapper.
      if (isWord("SELECT", 1) || isOp("(", 1)) {
        ++p_;
        t->kind = TableRef::Derived;
        t->derived = selectStatement();
        expectOp(")");
        accept("AS");
        t->alias = name();
        return t;
      }
      ++p_;
      TableRefPtr inner = joinedTable();
      expectOp(")");
      return inner;
    }
    t->name = objectName();
    if (accept("AS")) t->alias = name();
    else if (isNameTok() && !isJoinWord() && !startsStatement() && !isOp("(", 1)) t->alias = name();
    else if (isNameTok() && !isJoinWord() && !startsStatement() && isOp("(", 1) && false) t->alias = name();
    // hints: WITH (NOLOCK) or the old (NOLOCK) form
    if ((isWord("WITH") && isOp("(", 1)) || (isOp("(") && isNameTok(1))) {
      accept("WITH");
      expectOp("(");
      // Only the hint's name is kept, in upper case. Arguments, as in INDEX(1) or INDEX = 1, are
      // read and dropped.
      do {
        std::string h = upperAscii(anyWord());
        if (acceptOp("(")) {
          while (!isOp(")") && !atEnd()) ++p_;
          expectOp(")");
        } else if (acceptOp("=")) {
          if (atEnd()) fail();
          ++p_;
        }
        t->hints.push_back(h);
      } while (acceptOp(","));
      expectOp(")");
    }
    return t;
  }

  // Words that may follow a table and so cannot be its alias without AS. LOOP, HASH and MERGE need
  // this list because they are not reserved; the others would already fail isNameTok.
  bool isJoinWord() const {
    return isWord("JOIN") || isWord("INNER") || isWord("LEFT") || isWord("RIGHT") || isWord("FULL") ||
           isWord("CROSS") || isWord("ON") || isWord("WHERE") || isWord("GROUP") || isWord("ORDER") ||
           isWord("HAVING") || isWord("UNION") || isWord("LOOP") || isWord("HASH") || isWord("MERGE");
  }

  // ---- INSERT / UPDATE / DELETE
  StmtPtr insertStatement() {
    ++p_;
    auto s = std::make_unique<InsertStmt>();
    // The bulk form ends here with the description of the rows; the rows themselves are not part
    // of the text.
    if (accept("BULK")) {
      s->bulk = true;
      s->table = objectName();
      if (isOp("(")) {
        // column descriptions: only their names matter here
        ++p_;
        int depth = 1;
        bool expectName = true;
        // A name is expected at the start and after each comma at depth 1; the rest of a column's
        // description is skipped. In "(id int, price decimal(10,2))" the comma between 10 and 2 is
        // at depth 2, so the names are id and price.
        while (depth > 0 && !atEnd()) {
          if (isOp("(")) ++depth;
          else if (isOp(")")) --depth;
          else if (depth == 1 && isOp(",")) expectName = true;
          else if (depth == 1 && expectName && (cur().type == TokType::Word || cur().type == TokType::QuotedName)) {
            s->columns.push_back(cur().text);
            expectName = false;
          }
          ++p_;
        }
      }
      if (accept("WITH")) {
        expectOp("(");
        do {
          s->bulkOptions.push_back(upperAscii(anyWord()));
          // ROWS_PER_BATCH = n, KILOBYTES_PER_BATCH = n, ORDER (col ASC, ...): hints whose values change nothing here
          if (acceptOp("=")) {
            // At the end of the text this call cannot succeed, so it raises the syntax error
            // before the cursor steps off the end.
            if (atEnd()) expectOp(")");
            ++p_;
          } else if (isOp("(")) {
            int depth = 0;
            do {
              if (isOp("(")) ++depth;
              else if (isOp(")")) --depth;
              ++p_;
            } while (depth > 0 && !atEnd());
          }
        } while (acceptOp(","));
        expectOp(")");
      }
      return s;
    }
    accept("INTO");
    s->table = objectName();
    // A parenthesis after the table opens a column list, unless SELECT follows; then it belongs to
    // the query that supplies the rows.
    if (isOp("(") && !isWord("SELECT", 1)) {
      ++p_;
      do s->columns.push_back(name());
      while (acceptOp(","));
      expectOp(")");
    }
    if (accept("VALUES")) {
      do {
        expectOp("(");
        std::vector<ExprPtr> row;
        do {
          // DEFAULT is allowed only as a whole value, and it is caught here because it is reserved
          // and primary would refuse it. The number of values is not compared with the column
          // list.
          if (accept("DEFAULT")) row.push_back(std::make_unique<Expr>(ExprKind::Default));
          else row.push_back(expr());
        } while (acceptOp(","));
        expectOp(")");
        s->values.push_back(std::move(row));
      } while (acceptOp(","));
    } else if (isWord("DEFAULT") && isWord("VALUES", 1)) {
      p_ += 2;
      s->defaultValues = true;
    } else if (isWord("SELECT") || isOp("(")) {
      s->query = selectStatement();
    } else if (isWord("EXEC") || isWord("EXECUTE")) {
      ++p_;
      s->exec = execBody(true);
    } else {
      fail();
    }
    return s;
  }

  TableRefPtr dmlTarget() {
    // The target takes a name and an optional hint list, which is skipped. No alias is read:
    // UPDATE expects SET straight after.
    auto t = std::make_unique<TableRef>();
    t->name = objectName();
    if (isWord("WITH") && isOp("(", 1)) {
      p_ += 2;
      while (!isOp(")") && !atEnd()) ++p_;
      expectOp(")");
    }
    return t;
  }

  StmtPtr updateStatement() {
    ++p_;
    auto s = std::make_unique<UpdateStmt>();
    // primary() reads just one operand, so the table name that follows cannot be drawn into the
    // expression.
    if (accept("TOP")) s->top = primary();
    s->target = dmlTarget();
    expect("SET");
    do {
      Assignment a;
      if (cur().type == TokType::Variable) {
        a.variable = toks_[p_++].text;
        expectOp("=");
        // "SET @v = col = expr" stores the new value in both the variable and the column. With no
        // second "=", the rest is an ordinary expression and column stays empty.
        if (isNameTok() && isOp("=", 1)) {
          a.column.push_back(name());
          expectOp("=");
        }
      } else {
        // The column may be qualified; its parts are kept in the order written.
        a.column.push_back(name());
        while (acceptOp(".")) a.column.push_back(name());
        expectOp("=");
      }
      if (accept("DEFAULT")) a.value = std::make_unique<Expr>(ExprKind::Default);
      else a.value = expr();
      s->sets.push_back(std::move(a));
    } while (acceptOp(","));
    if (accept("FROM")) s->from = tableList();
    if (accept("WHERE")) {
      // A positioned update names a cursor instead of giving a condition. Either currentOf or
      // where is set, never both.
      if (isWord("CURRENT") && isWord("OF", 1)) {
        p_ += 2;
        s->currentOf = cursorRef();
      } else {
        s->where = expr();
      }
    }
    return s;
  }

  StmtPtr deleteStatement() {
    ++p_;
    auto s = std::make_unique<DeleteStmt>();
    if (accept("TOP")) s->top = primary();
    // The first FROM is optional and only introduces the target. A second FROM, after the target,
    // lists the tables joined to choose the rows: "DELETE FROM t FROM t JOIN u ON ...".
    accept("FROM");
    s->target = dmlTarget();
    if (accept("FROM")) s->from = tableList();
    if (accept("WHERE")) {
      if (isWord("CURRENT") && isWord("OF", 1)) {
        p_ += 2;
        s->currentOf = cursorRef();
      } else {
        s->where = expr();
      }
    }
    return s;
  }

  // [GLOBAL] name | @variable
  CursorRef cursorRef() {
    CursorRef r;
    if (cur().type == TokType::Variable) {
      r.name = toks_[p_++].text;
      return r;
    }
    // GLOBAL is not reserved, so it is a scope only when a name follows it; otherwise it is the
    // name of the cursor.
    if (isWord("GLOBAL") && isNameTok(1)) {
      ++p_;
      r.global = true;
    }
    r.name = name();
    return r;
  }

  StmtPtr fetchStatement() {
    auto f = std::make_unique<FetchStmt>();
    // Remembers whether a direction was read. After one, FROM is required, so "FETCH NEXT c" is an
    // error, while both "FETCH c" and "FETCH FROM c" are accepted and mean NEXT.
    const size_t before = p_;
    if (accept("NEXT")) f->direction = FetchStmt::Next;
    else if (accept("PRIOR")) f->direction = FetchStmt::Prior;
    else if (accept("FIRST")) f->direction = FetchStmt::First;
    else if (accept("LAST")) f->direction = FetchStmt::Last;
    else if (isWord("ABSOLUTE") || isWord("RELATIVE")) {
      f->direction = isWord("ABSOLUTE") ? FetchStmt::Absolute : FetchStmt::Relative;
      ++p_;
      // primary() takes no sign, so it is handled here. The result is a Unary node, not the folded
      // literal that unary() makes.
      if (isOp("-") || isOp("+")) {
        auto u = std::make_unique<Expr>(ExprKind::Unary);
        u->text = toks_[p_++].text;
        u->args.push_back(primary());
        f->offset = std::move(u);
      } else {
        f->offset = primary();
      }
    }
    if (!accept("FROM") && p_ != before) fail();
    f->cursor = cursorRef();
    if (accept("INTO")) {
      do {
        if (cur().type != TokType::Variable) fail();
        f->into.push_back(toks_[p_++].text);
      } while (acceptOp(","));
    }
    return f;
  }

  // The options between CURSOR and FOR, the query and FOR READ ONLY / FOR UPDATE.
  void cursorBody(CursorDef &d, bool sql92) {
    if (!sql92) {
      // Options may come in any order. A later cursor kind or lock replaces an earlier one; the
      // pairs tested after the loop are contradictions and fail.
      for (;;) {
        if (accept("LOCAL")) d.local = true;
        else if (accept("GLOBAL")) d.global = true;
        else if (accept("FORWARD_ONLY")) d.forwardOnly = true;
        else if (accept("SCROLL")) d.scroll = true;
        else if (accept("STATIC")) d.kind = CursorDef::Static;
        else if (accept("KEYSET")) d.kind = CursorDef::Keyset;
        else if (accept("DYNAMIC")) d.kind = CursorDef::Dynamic;
        else if (accept("FAST_FORWARD")) d.kind = CursorDef::FastForward;
        else if (accept("READ_ONLY")) d.lock = CursorDef::ReadOnly;
        else if (accept("SCROLL_LOCKS")) d.lock = CursorDef::ScrollLocks;
        else if (accept("OPTIMISTIC")) d.lock = CursorDef::Optimistic;
        else break;
      }
      if ((d.local && d.global) || (d.scroll && d.forwardOnly) || (d.kind == CursorDef::FastForward && (d.scroll || d.forwardOnly)))
        fail();
    }
    expect("FOR");
    const size_t start = cur().pos;
    d.query = selectStatement();
    // The slice ends at the last token of the query, before FOR READ ONLY or FOR UPDATE, so the
    // text can be parsed again as a plain SELECT.
    d.queryText = sourceFrom(start);
    if (isWord("FOR")) {
      ++p_;
      if (accept("READ")) {
        expect("ONLY");
        d.forReadOnly = true;
      } else {
        expect("UPDATE");
        d.forUpdate = true;
        if (accept("OF")) {
          do d.updateColumns.push_back(name());
          while (acceptOp(","));
        }
      }
    }
  }

  // ---- DDL
  TypeName typeName() {
    TypeName t;
    // Reserved words are accepted because DOUBLE and NATIONAL begin type names.
    if (!isNameTok() && !(cur().type == TokType::Word)) fail();
    t.name = toks_[p_++].text;
    // Multi-word standard names are turned into the one-word names, so later stages need only know
    // those: NATIONAL CHAR VARYING gives nvarchar, CHAR VARYING gives varchar. Other names are
    // kept as written, in their own case.
    if (srv::iequals(t.name, "double") && accept("PRECISION")) t.name = "float";
    if (srv::iequals(t.name, "national")) {
      std::string w = upperAscii(anyWord());
      if (w == "CHAR" || w == "CHARACTER") {
        t.name = accept("VARYING") ? "nvarchar" : "nchar";
      } else if (w == "TEXT") {
        t.name = "ntext";
      } else {
        fail();
      }
    } else if ((srv::iequals(t.name, "char") || srv::iequals(t.name, "character")) && accept("VARYING")) {
      t.name = "varchar";
    } else if (srv::iequals(t.name, "binary") && accept("VARYING")) {
      t.name = "varbinary";
    }
    if (isOp("(")) {
      ++p_;
      // a length is a number: the dialect has no MAX
      if (cur().type != TokType::Number) fail();
      t.length = std::atoi(toks_[p_++].text.c_str());
      // The first number is stored as both length and precision, since its meaning depends on the
      // type, which is not examined here. decimal(10,2) gives 10, 10 and scale 2; varchar(30)
      // gives 30, 30 and scale -1.
      t.precision = t.length;
      if (acceptOp(",")) {
        if (cur().type != TokType::Number) fail();
        t.scale = std::atoi(toks_[p_++].text.c_str());
      }
      expectOp(")");
    }
    return t;
  }

  std::vector<std::string> columnList(std::vector<bool> *desc = nullptr) {
    std::vector<std::string> v;
    expectOp("(");
    do {
      v.push_back(name());
      bool d = false;
      if (accept("DESC")) d = true;
      else accept("ASC");
      // When asked for, the directions run parallel to the names, one entry each. Without the
      // vector, ASC and DESC are still accepted but not kept.
      if (desc) desc->push_back(d);
    } while (acceptOp(","));
    expectOp(")");
    return v;
  }

  void indexOptions(Constraint &c) {
    if (isWord("WITH")) {
      ++p_;
      do {
        // Only the fill factor is kept. Other option words are accepted and ignored.
        if (accept("FILLFACTOR")) {
          expectOp("=");
          if (cur().type != TokType::Number) fail();
          c.fillFactor = std::atoi(toks_[p_++].text.c_str());
        } else {
          anyWord();
        }
      } while (acceptOp(","));
    }
    if (isWord("ON")) {
      ++p_;
      c.fileGroup = fileGroupName();
    }
  }

  std::string fileGroupName() {
    // Reserved words are allowed so that ON PRIMARY works without brackets.
    if (cur().type == TokType::QuotedName || cur().type == TokType::Word) return toks_[p_++].text;
    fail();
  }

  bool constraintStarts() const {
    // Used in the column loop only. NOT and NULL are included because a column states its
    // nullability in the same place as its constraints.
    return isWord("CONSTRAINT") || isWord("PRIMARY") || isWord("UNIQUE") || isWord("FOREIGN") ||
           isWord("CHECK") || isWord("DEFAULT") || isWord("REFERENCES") || isWord("NOT") || isWord("NULL");
  }

  // Parses one constraint; column constraints have no column list.
  Constraint constraint(bool column) {
    // column says where the constraint stands. A table constraint must list its columns, while a
    // column constraint applies to the column it follows.
    Constraint c{};
    if (accept("CONSTRAINT")) c.name = name();
    if (accept("PRIMARY") || isWord("UNIQUE")) {
      // accept has consumed PRIMARY, but isWord has left UNIQUE in place, so the previous token
      // tells which one matched. The type test matters for "CONSTRAINT [primary] UNIQUE", where
      // the previous token has the same text but is a quoted name.
      if (toks_[p_ - 1].type == TokType::Word && srv::iequals(toks_[p_ - 1].text, "PRIMARY")) {
        expect("KEY");
        c.type = ConstraintType::PrimaryKey;
      } else {
        ++p_;
        c.type = ConstraintType::Unique;
      }
      if (accept("CLUSTERED")) c.clustered = true;
      else if (accept("NONCLUSTERED")) c.nonclustered = true;
      if (!column || isOp("(")) c.columns = columnList(&c.descending);
      indexOptions(c);
      return c;
    }
    if (isWord("FOREIGN") || isWord("REFERENCES")) {
      c.type = ConstraintType::ForeignKey;
      // A column constraint may begin directly with REFERENCES; the table form has FOREIGN KEY and
      // its column list first.
      if (accept("FOREIGN")) {
        expect("KEY");
        if (!column || isOp("(")) c.columns = columnList();
      }
      expect("REFERENCES");
      c.refTable = objectName();
      if (isOp("(")) c.refColumns = columnList();
      // Cascading actions are not supported, so ON DELETE and ON UPDATE fail here.
      if (isWord("ON") && (isWord("DELETE", 1) || isWord("UPDATE", 1))) fail();
      if (isWord("NOT") && isWord("FOR", 1)) {
        p_ += 2;
        expect("REPLICATION");
        c.notForReplication = true;
      }
      return c;
    }
    if (accept("CHECK")) {
      c.type = ConstraintType::Check;
      if (isWord("NOT") && isWord("FOR", 1)) {
        p_ += 2;
        expect("REPLICATION");
        c.notForReplication = true;
      }
      expectOp("(");
      // The text is taken between the parentheses and then given one pair of its own, so "CHECK (
      // a > 0 )" is kept as "(a > 0)". It must be cut before the closing parenthesis is consumed.
      const size_t pos = cur().pos;
      c.expr = expr();
      c.exprText = "(" + sourceFrom(pos) + ")";
      expectOp(")");
      return c;
    }
    if (accept("DEFAULT")) {
      c.type = ConstraintType::Default;
      const size_t pos = cur().pos;
      c.expr = expr();
      c.exprText = sourceFrom(pos);
      // Stored defaults are parenthesised: 0 becomes "(0)", and a text that already opens with a
      // parenthesis is left alone.
      if (c.exprText.empty() || c.exprText.front() != '(') c.exprText = "(" + c.exprText + ")";
      // A default added to a table names its column after FOR; one inside a column definition
      // needs no name.
      if (!column && accept("FOR")) c.columns.push_back(name());
      return c;
    }
    if (column && accept("NULL")) {
      c.type = ConstraintType::Null;
      return c;
    }
    if (column && isWord("NOT") && isWord("NULL", 1)) {
      p_ += 2;
      c.type = ConstraintType::NotNull;
      return c;
    }
    fail();
  }

  ColumnDef columnDef() {
    ColumnDef c;
    c.name = name();
    // A computed column has an expression in place of a type. It returns at once, so no
    // constraints are read after it.
    if (accept("AS")) {
      c.hasType = false;
      const size_t pos = cur().pos;
      c.computed = expr();
      c.computedText = "(" + sourceFrom(pos) + ")";
      return c;
    }
    c.type = typeName();
    // The parts after the type may come in any order.
    for (;;) {
      if (accept("IDENTITY")) {
        c.identity = true;
        if (acceptOp("(")) {
          c.seed = signedInt();
          expectOp(",");
          c.increment = signedInt();
          expectOp(")");
        }
        // NOT FOR REPLICATION has to be consumed here, or constraintStarts would take the NOT for
        // the start of NOT NULL and fail.
        if (isWord("NOT") && isWord("FOR", 1)) {
          p_ += 2;
          expect("REPLICATION");
          c.notForReplication = true;
        }
        continue;
      }
      if (accept("ROWGUIDCOL")) {
        c.rowGuidCol = true;
        continue;
      }
      if (constraintStarts()) {
        Constraint k = constraint(true);
        // Nullability becomes a flag on the column and does not enter the constraint list. When it
        // is stated twice, the last one counts.
        if (k.type == ConstraintType::Null) c.nullable = 1;
        else if (k.type == ConstraintType::NotNull) c.nullable = 0;
        else c.constraints.push_back(std::move(k));
        continue;
      }
      break;
    }
    return c;
  }

  int64_t signedInt() {
    // The sign is a separate token, so identity(-1, +1) needs it read first. A value too large for
    // 64 bits is clamped by strtoll.
    bool neg = acceptOp("-");
    if (!neg) acceptOp("+");
    if (cur().type != TokType::Number) fail();
    int64_t v = std::strtoll(toks_[p_++].text.c_str(), nullptr, 10);
    return neg ? -v : v;
  }

  // CREATE/ALTER PROCEDURE name [;n] [(] @p type [VARYING] [= default] [OUTPUT] ... [)]
  // [WITH RECOMPILE | ENCRYPTION] [FOR REPLICATION] AS body: the body runs to the end of the batch.
  StmtPtr procStatement(bool alter) {
    // Saved now and tested only after the body, so a syntax error inside the body is reported
    // before the complaint about the position.
    const bool first = firstStmt_;
    auto s = std::make_unique<CreateProcStmt>(alter);
    // The whole batch is kept, including comments before CREATE, and not just the statement.
    s->text = std::string(src_);
    s->name = objectName();
    if (isOp(";") && at(1).type == TokType::Number) {
      ++p_;
      s->number = std::atoi(toks_[p_++].text.c_str());
    }
    // Parentheses round the parameters are optional, but an opening one must be closed.
    const bool paren = acceptOp("(");
    while (cur().type == TokType::Variable) {
      ProcParam pp;
      pp.name = toks_[p_++].text;
      accept("AS");
      pp.type = typeName();
      accept("VARYING");
      // A default is read as a full expression. Without one the pointer stays null, which marks
      // the parameter as required.
      if (acceptOp("=")) pp.defaultValue = expr();
      if (accept("OUTPUT") || accept("OUT")) pp.output = true;
      s->params.push_back(std::move(pp));
      if (!acceptOp(",")) break;
    }
    if (paren) expectOp(")");
    if (accept("WITH")) {
      do {
        if (accept("RECOMPILE")) s->recompile = true;
        else if (accept("ENCRYPTION")) s->encryption = true;
        else fail();
      } while (acceptOp(","));
    }
    if (accept("FOR")) {
      expect("REPLICATION");
      s->forReplication = true;
    }
    expect("AS");
    // There is no end mark: every statement up to the end of the batch belongs to the procedure.
    // They are parsed as not first, so a call inside the body needs EXEC.
    while (!atEnd()) {
      if (acceptOp(";")) continue;
      s->body.push_back(statement(false));
    }
    if (!first)
      throw SyntaxError(111, std::string("'") + (alter ? "ALTER" : "CREATE") +
                                 " PROCEDURE' must be the first statement in a query batch.", s->line);
    return s;
  }

  // CREATE/ALTER VIEW name [(columns)] [WITH ENCRYPTION] AS select [WITH CHECK OPTION]: alone in its batch.
  StmtPtr viewStatement(bool alter) {
    const bool first = firstStmt_;
    auto s = std::make_unique<CreateViewStmt>(alter);
    s->text = std::string(src_);
    s->name = objectName();
    if (isOp("(")) s->columns = columnList();
    if (accept("WITH")) {
      expect("ENCRYPTION");
      s->encryption = true;
    }
    expect("AS");
    s->query = selectStatement();
    // The query leaves WITH unread, because a table takes it as a hint only when a parenthesis
    // follows. That lets WITH CHECK OPTION be recognised here.
    if (isWord("WITH") && isWord("CHECK", 1)) {
      p_ += 2;
      expect("OPTION");
      s->checkOption = true;
    }
    // Only semicolons may follow a view; any other statement in the same batch is an error.
    while (acceptOp(";")) {
    }
    if (!atEnd()) fail();
    if (!first)
      throw SyntaxError(111, std::string("'") + (alter ? "ALTER" : "CREATE") + " VIEW' must be the first statement in a query batch.", s->line);
    return s;
  }

  // CREATE/ALTER TRIGGER name ON table [WITH ENCRYPTION] FOR|AFTER INSERT, UPDATE, DELETE
  // [WITH APPEND] [NOT FOR REPLICATION] AS body: the body runs to the end of the batch.
  StmtPtr triggerStatement(bool alter) {
    const bool first = firstStmt_;
    auto s = std::make_unique<CreateTriggerStmt>(alter);
    s->text = std::string(src_);
    s->name = objectName();
    expect("ON");
    s->table = objectName();
    // WITH is taken only together with ENCRYPTION here; WITH APPEND has its own place after the
    // list of events.
    if (isWord("WITH") && isWord("ENCRYPTION", 1)) {
      p_ += 2;
      s->encryption = true;
    }
    if (!accept("FOR")) expect("AFTER");
    do {
      if (accept("INSERT")) s->onInsert = true;
      else if (accept("UPDATE")) s->onUpdate = true;
      else if (accept("DELETE")) s->onDelete = true;
      else fail();
    } while (acceptOp(","));
    // WITH APPEND and NOT FOR REPLICATION are accepted for compatibility of the syntax and leave
    // nothing in the tree.
    if (isWord("WITH") && isWord("APPEND", 1)) p_ += 2;
    if (isWord("NOT") && isWord("FOR", 1)) {
      p_ += 2;
      expect("REPLICATION");
    }
    expect("AS");
    while (!atEnd()) {
      if (acceptOp(";")) continue;
      s->body.push_back(statement(false));
    }
    if (!first)
      throw SyntaxError(111, std::string("'") + (alter ? "ALTER" : "CREATE") + " TRIGGER' must be the first statement in a query batch.", s->line);
    return s;
  }

  StmtPtr boundStatement(StmtKind k) {
    const bool first = firstStmt_;
    auto s = std::make_unique<CreateBoundStmt>(k);
    s->text = std::string(src_);
    s->name = objectName();
    expect("AS");
    // Only the text of the expression is cut out, without added parentheses, unlike column
    // defaults; the whole batch goes into text as well.
    const size_t pos = cur().pos;
    s->expr = expr();
    s->exprText = sourceFrom(pos);
    while (acceptOp(";")) {
    }
    if (!atEnd()) fail();
    if (!first)
      throw SyntaxError(111, std::string("'CREATE ") + (k == StmtKind::CreateRule ? "RULE" : "DEFAULT") +
                                 "' must be the first statement in a query batch.", s->line);
    return s;
  }

  StmtPtr createStatement() {
    ++p_;
    if (accept("DEFAULT")) return boundStatement(StmtKind::CreateDefault);
    if (accept("RULE")) return boundStatement(StmtKind::CreateRule);
    if (accept("TRIGGER")) return triggerStatement(false);
    if (accept("VIEW")) return viewStatement(false);
    if (accept("PROCEDURE") || accept("PROC")) return procStatement(false);
    if (accept("TABLE")) {
      auto s = std::make_unique<CreateTableStmt>();
      s->table = objectName();
      expectOp("(");
      do {
        // These words are reserved, so none can be a column name without brackets, and the first
        // word alone separates constraints from columns.
        if (isWord("CONSTRAINT") || isWord("PRIMARY") || isWord("UNIQUE") || isWord("FOREIGN") || isWord("CHECK"))
          s->constraints.push_back(constraint(false));
        else
          s->columns.push_back(columnDef());
      } while (acceptOp(","));
      expectOp(")");
      if (accept("ON")) s->fileGroup = fileGroupName();
      if (accept("TEXTIMAGE_ON")) s->textFileGroup = fileGroupName();
      return s;
    }
    // UNIQUE and CLUSTERED are optional and come in this order, so any of these words can lead to
    // an index.
    if (isWord("UNIQUE") || isWord("CLUSTERED") || isWord("NONCLUSTERED") || isWord("INDEX")) {
      auto s = std::make_unique<CreateIndexStmt>();
      if (accept("UNIQUE")) s->unique = true;
      if (accept("CLUSTERED")) s->clustered = true;
      else if (accept("NONCLUSTERED")) s->nonclustered = true;
      expect("INDEX");
      s->name = name();
      expect("ON");
      s->table = objectName();
      expectOp("(");
      do {
        IndexColumn ic;
        ic.name = name();
        if (accept("DESC")) ic.desc = true;
        else accept("ASC");
        s->columns.push_back(ic);
      } while (acceptOp(","));
      expectOp(")");
      if (accept("WITH")) {
        do {
          std::string o = upperAscii(anyWord());
          if (o == "FILLFACTOR") {
            expectOp("=");
            if (cur().type != TokType::Number) fail();
            s->fillFactor = std::atoi(toks_[p_++].text.c_str());
          } else if (o == "PAD_INDEX") s->padIndex = true;
          else if (o == "IGNORE_DUP_KEY") s->ignoreDupKey = true;
          else if (o == "DROP_EXISTING") s->dropExisting = true;
          else if (o == "STATISTICS_NORECOMPUTE") s->noRecompute = true;
          else if (o == "SORT_IN_TEMPDB") {
          } else {
            // anyWord has already moved past the option, so the cursor steps back for the message
            // to name the unknown word and not the one after it.
            --p_;
            fail();
          }
        } while (acceptOp(","));
      }
      if (accept("ON")) s->fileGroup = fileGroupName();
      return s;
    }
    if (accept("DATABASE")) {
      auto s = std::make_unique<CreateDatabaseStmt>();
      s->name = name();
      if (accept("ON")) {
        FileGroupSpec primary;
        accept("PRIMARY");
        bool inGroup = false;
        // The first group always exists once ON is given, and its empty name means PRIMARY;
        // writing the word is optional.
        s->groups.push_back(std::move(primary));
        do {
          if (accept("FILEGROUP")) {
            FileGroupSpec g;
            g.name = name();
            s->groups.push_back(std::move(g));
            inGroup = true;
          }
          (void)inGroup;
          // Each file joins the group opened last. "ON (f1), FILEGROUP g (f2), (f3)" puts f1 into
          // the primary group and both f2 and f3 into g.
          s->groups.back().files.push_back(fileSpec());
        } while (acceptOp(","));
      }
      if (isWord("LOG") && isWord("ON", 1)) {
        p_ += 2;
        do s->logFiles.push_back(fileSpec());
        while (acceptOp(","));
      }
      // FOR ATTACH is recorded, while FOR LOAD is accepted without a trace.
      if (accept("FOR")) {
        if (accept("ATTACH")) s->forAttach = true;
        else expect("LOAD");
      }
      return s;
    }
    fail();
  }

  // Returns kilobytes. A number without a unit means megabytes, so 10 gives 10240, 512 KB gives
  // 512 and 1.5 GB gives 1572864. Only a caller that passes percent allows "%", and then the
  // result is the bare percentage.
  int64_t sizeKB(bool *percent) {
    if (cur().type != TokType::Number) fail();
    double v = std::strtod(toks_[p_++].text.c_str(), nullptr);
    if (percent && acceptOp("%")) {
      *percent = true;
      return int64_t(v);
    }
    double mul = 1024;
    if (accept("KB")) mul = 1;
    else if (accept("MB")) mul = 1024;
    else if (accept("GB")) mul = 1024.0 * 1024;
    else if (accept("TB")) mul = 1024.0 * 1024 * 1024;
    return int64_t(v * mul);
  }

  std::string nameOrString() {
    const Token &t = cur();
    if (t.type == TokType::String || t.type == TokType::NString || t.type == TokType::QuotedName ||
        t.type == TokType::Word) {
      ++p_;
      return t.text;
    }
    fail();
  }

  FileSpec fileSpec() {
    FileSpec f;
    expectOp("(");
    do {
      // The properties are "key = value" pairs in any order. The has... flags record which sizes
      // were given, so a reader can tell a written value from the default.
      std::string key = upperAscii(anyWord());
      expectOp("=");
      if (key == "NAME") f.name = nameOrString();
      else if (key == "NEWNAME") f.newName = nameOrString();
      else if (key == "FILENAME") {
        if (cur().type != TokType::String && cur().type != TokType::NString) fail();
        f.fileName = toks_[p_++].text;
      } else if (key == "SIZE") {
        f.hasSize = true;
        f.sizeKB = sizeKB(nullptr);
      } else if (key == "MAXSIZE") {
        f.hasMax = true;
        // The same -1 is the field's default, so hasMax is what shows that UNLIMITED was written.
        if (accept("UNLIMITED")) f.maxKB = -1;
        else f.maxKB = sizeKB(nullptr);
      } else if (key == "FILEGROWTH") {
        f.hasGrowth = true;
        // growth is a percentage or a number of kilobytes, depending on the flag this call sets.
        f.growth = sizeKB(&f.growthPercent);
      } else {
        fail();
      }
    } while (acceptOp(","));
    expectOp(")");
    return f;
  }

  StmtPtr alterStatement() {
    ++p_;
    if (accept("PROCEDURE") || accept("PROC")) return procStatement(true);
    if (accept("VIEW")) return viewStatement(true);
    if (accept("TRIGGER")) return triggerStatement(true);
    if (accept("TABLE")) {
      auto s = std::make_unique<AlterTableStmt>();
      s->table = objectName();
      // WITH CHECK and WITH NOCHECK are kept as two flags, so that a third state remains: neither
      // was written.
      if (isWord("WITH") && (isWord("NOCHECK", 1) || isWord("CHECK", 1))) {
        ++p_;
        s->withNocheck = accept("NOCHECK");
        if (!s->withNocheck) {
          expect("CHECK");
          s->withCheck = true;
        }
      }
      if (accept("ADD")) {
        s->action = AlterTableStmt::AddColumns;
        do {
          // Unlike CREATE TABLE, this list includes DEFAULT, for the form "ADD DEFAULT 0 FOR col".
          if (isWord("CONSTRAINT") || isWord("PRIMARY") || isWord("UNIQUE") || isWord("FOREIGN") ||
              isWord("CHECK") || isWord("DEFAULT"))
            s->constraints.push_back(constraint(false));
          else
            s->columns.push_back(columnDef());
        } while (acceptOp(","));
        return s;
      }
      if (accept("DROP")) {
        // COLUMN or CONSTRAINT holds for the names after it ("DROP COLUMN a, b");
        // one statement drops columns or constraints, not both
        bool columns = false;
        do {
          if (accept("COLUMN")) columns = true;
          else if (accept("CONSTRAINT")) columns = false;
          const auto action = columns ? AlterTableStmt::DropColumns : AlterTableStmt::DropConstraint;
          // action has no value before the first name is stored, so it is compared only
          // afterwards. "DROP COLUMN a, b" drops two columns, "DROP COLUMN a, CONSTRAINT c" fails,
          // and a name with neither word before it is a constraint.
          if (!s->names.empty() && s->action != action) fail();
          s->action = action;
          s->names.push_back(name());
        } while (acceptOp(","));
        return s;
      }
      if (isWord("CHECK") || isWord("NOCHECK")) {
        // One of the two words is certain to be here, so when CHECK does not match, the comma
        // expression steps over NOCHECK without testing it.
        s->action = accept("CHECK") ? AlterTableStmt::CheckConstraint : (++p_, AlterTableStmt::NocheckConstraint);
        expect("CONSTRAINT");
        if (accept("ALL")) s->names.push_back("ALL");
        else {
          do s->names.push_back(name());
          while (acceptOp(","));
        }
        return s;
      }
      if (isWord("ENABLE") || isWord("DISABLE")) {
        s->action = accept("ENABLE") ? AlterTableStmt::EnableTrigger : (++p_, AlterTableStmt::DisableTrigger);
        expect("TRIGGER");
        if (accept("ALL")) s->names.push_back("ALL");
        else {
          do s->names.push_back(name());
          while (acceptOp(","));
        }
        return s;
      }
      if (isWord("ALTER") && isWord("COLUMN", 1)) {
        p_ += 2;
        s->action = AlterTableStmt::AlterColumn;
        // Only the type and the nullability can be altered. nullable stays -1 when neither NULL
        // nor NOT NULL is written.
        ColumnDef c;
        c.name = name();
        c.type = typeName();
        if (accept("NULL")) c.nullable = 1;
        else if (isWord("NOT") && isWord("NULL", 1)) {
          p_ += 2;
          c.nullable = 0;
        }
        s->columns.push_back(std::move(c));
        return s;
      }
      fail();
    }
    if (accept("DATABASE")) {
      auto s = std::make_unique<AlterDatabaseStmt>();
      s->name = name();
      if (accept("ADD")) {
        if (accept("FILEGROUP")) {
          s->action = AlterDatabaseStmt::AddFileGroup;
          s->target = name();
          return s;
        }
        if (accept("LOG")) {
          expect("FILE");
          s->action = AlterDatabaseStmt::AddLogFile;
        } else {
          expect("FILE");
          s->action = AlterDatabaseStmt::AddFile;
        }
        do s->files.push_back(fileSpec());
        while (acceptOp(","));
        // Only data files belong to a filegroup, so TO FILEGROUP is not read after ADD LOG FILE.
        // An empty target means that none was named.
        if (s->action == AlterDatabaseStmt::AddFile && accept("TO")) {
          expect("FILEGROUP");
          s->target = name();
        }
        return s;
      }
      if (accept("REMOVE")) {
        if (accept("FILEGROUP")) s->action = AlterDatabaseStmt::RemoveFileGroup;
        else {
          expect("FILE");
          s->action = AlterDatabaseStmt::RemoveFile;
        }
        s->target = nameOrString();
        return s;
      }
      if (accept("MODIFY")) {
        if (accept("FILE")) {
          s->action = AlterDatabaseStmt::ModifyFile;
          s->files.push_back(fileSpec());
          return s;
        }
        if (accept("FILEGROUP")) {
          s->action = AlterDatabaseStmt::ModifyFileGroup;
          s->target = name();
          // A rename is stored as "NAME=" and the new name in its own case; any other property is
          // one word in upper case.
          if (accept("NAME")) {
            expectOp("=");
            s->property = "NAME=" + nameOrString();
          } else {
            s->property = upperAscii(anyWord());
          }
          return s;
        }
        expect("NAME");
        expectOp("=");
        // For this action target holds the new name, while s->name is the present one.
        s->action = AlterDatabaseStmt::ModifyName;
        s->target = nameOrString();
        return s;
      }
      fail();
    }
    fail();
  }

  StmtPtr dropStatement() {
    ++p_;
    StmtKind k;
    if (accept("TABLE")) k = StmtKind::DropTable;
    else if (accept("INDEX")) k = StmtKind::DropIndex;
    else if (accept("DATABASE")) k = StmtKind::DropDatabase;
    else if (accept("PROCEDURE") || accept("PROC")) k = StmtKind::DropProc;
    else if (accept("VIEW")) k = StmtKind::DropView;
    else if (accept("TRIGGER")) k = StmtKind::DropTrigger;
    else if (accept("DEFAULT")) k = StmtKind::DropDefault;
    else if (accept("RULE")) k = StmtKind::DropRule;
    else fail();
    auto s = std::make_unique<DropStmt>(k);
    // objectName counts parts from the right, so "DROP INDEX t.ix" has the index in name and its
    // table in owner, and "dbo.t.ix" has the table's owner in database.
    do s->names.push_back(objectName());
    while (acceptOp(","));
    return s;
  }

  // ---- expressions
  struct DepthGuard {
    // Refers to the parser's depth_, raised for the guard's lifetime. The limit keeps deeply
    // nested text from exhausting the call stack.
    int &d;
    explicit DepthGuard(int &depth, int line) : d(depth) {
      // The limit counts guarded calls, not levels as written. Each parenthesis in an expression
      // passes through both expr and unary and so costs two.
      if (++d > 256)
        throw SyntaxError(191, "Some part of your SQL statement is nested too deeply. Rewrite the query or break it up into smaller queries.", line);
    }
    ~DepthGuard() { --d; }
  };
  // Shared by statements, queries, table references and expressions, so the limit holds for any
  // mix of them.
  int depth_ = 0;

  // Start of the precedence ladder, loosest first: OR, AND, NOT, predicates, the additive level,
  // the multiplicative level, signs, and then single operands. Each method asks the next tighter
  // one for its operands.
  ExprPtr expr() {
    DepthGuard g(depth_, cur().line);
    return orExpr();
  }

  // Makes a node of one or two operands; pass null as b for one. The arguments are owned by the
  // new node.
  static ExprPtr make(ExprKind k, ExprPtr a, ExprPtr b, std::string text = {}) {
    auto e = std::make_unique<Expr>(k);
    e->text = std::move(text);
    e->args.push_back(std::move(a));
    if (b) e->args.push_back(std::move(b));
    return e;
  }

  ExprPtr orExpr() {
    // The loop groups from the left, so "a OR b OR c" becomes (a OR b) OR c. AND works the same
    // way one level down.
    auto l = andExpr();
    while (accept("OR")) l = make(ExprKind::Or, std::move(l), andExpr());
    return l;
  }
  ExprPtr andExpr() {
    auto l = notExpr();
    while (accept("AND")) l = make(ExprKind::And, std::move(l), notExpr());
    return l;
  }
  ExprPtr notExpr() {
    // NOT binds more loosely than a comparison, so "NOT a = 1" negates the whole comparison.
    if (accept("NOT")) return make(ExprKind::Not, notExpr(), nullptr);
    return predicate();
  }

  ExprPtr predicate() {
    if (isWord("EXISTS")) {
      ++p_;
      expectOp("(");
      auto e = std::make_unique<Expr>(ExprKind::Exists);
      e->query = selectStatement();
      expectOp(")");
      return e;
    }
    auto l = additive();
    // Each pass wraps what has been read so far in a new node and looks for a further predicate;
    // the loop ends when none follows.
    for (;;) {
      const Token &t = cur();
      if (t.type == TokType::Op &&
          (t.text == "=" || t.text == "<>" || t.text == "!=" || t.text == "<" || t.text == "<=" || t.text == ">" ||
           t.text == ">=" || t.text == "!<" || t.text == "!>" || t.text == "*=" || t.text == "=*")) {
        std::string op = t.text;
        ++p_;
        // Comparisons with ALL, ANY or SOME and a subquery are not supported.
        if (isWord("ALL") || isWord("ANY") || isWord("SOME")) fail();
        l = make(ExprKind::Compare, std::move(l), additive(), op);
        continue;
      }
      bool neg = false;
      size_t save = p_;
      // NOT is taken only when one of these words follows it. In "DEFAULT 0 NOT NULL" the
      // expression must stop at 0 and leave NOT NULL to the column definition.
      if (isWord("NOT") && (isWord("BETWEEN", 1) || isWord("IN", 1) || isWord("LIKE", 1))) {
        neg = true;
        ++p_;
      }
      if (accept("IS")) {
        auto e = std::make_unique<Expr>(ExprKind::IsNull);
        e->negated = accept("NOT");
        expect("NULL");
        e->args.push_back(std::move(l));
        l = std::move(e);
        continue;
      }
      if (accept("BETWEEN")) {
        auto e = std::make_unique<Expr>(ExprKind::Between);
        e->negated = neg;
        e->args.push_back(std::move(l));
        // The bounds are read with additive, which stops at AND. In "a BETWEEN 1 AND 2 AND b = 3"
        // the first AND separates the bounds and the second is the logical one.
        e->args.push_back(additive());
        expect("AND");
        e->args.push_back(additive());
        l = std::move(e);
        continue;
      }
      if (accept("IN")) {
        auto e = std::make_unique<Expr>(ExprKind::In);
        e->negated = neg;
        e->args.push_back(std::move(l));
        expectOp("(");
        // With a subquery, args holds only the tested value; with a list, the items follow it in
        // args and query stays null.
        if (isWord("SELECT")) {
          e->query = selectStatement();
        } else {
          do e->args.push_back(expr());
          while (acceptOp(","));
        }
        expectOp(")");
        l = std::move(e);
        continue;
      }
      if (accept("LIKE")) {
        auto e = std::make_unique<Expr>(ExprKind::Like);
        e->negated = neg;
        e->args.push_back(std::move(l));
        e->args.push_back(additive());
        // The escape character becomes a third argument, so the number of arguments shows whether
        // one was given.
        if (accept("ESCAPE")) e->args.push_back(additive());
        l = std::move(e);
        continue;
      }
      p_ = save;
      break;
    }
    return l;
  }

  // The bitwise operators share a level with plus and minus and group from the left: "1 + 2 & 3"
  // is (1 + 2) & 3.
  ExprPtr additive() {
    auto l = multiplicative();
    for (;;) {
      const Token &t = cur();
      if (t.type == TokType::Op && (t.text == "+" || t.text == "-" || t.text == "&" || t.text == "|" || t.text == "^")) {
        std::string op = t.text;
        ++p_;
        l = make(ExprKind::Binary_, std::move(l), multiplicative(), op);
      } else {
        return l;
      }
    }
  }
  ExprPtr multiplicative() {
    auto l = unary();
    for (;;) {
      const Token &t = cur();
      if (t.type == TokType::Op && (t.text == "*" || t.text == "/" || t.text == "%")) {
        std::string op = t.text;
        ++p_;
        l = make(ExprKind::Binary_, std::move(l), unary(), op);
      } else {
        return l;
      }
    }
  }
  // Signs recurse, so each one counts towards the depth limit.
  ExprPtr unary() {
    DepthGuard g(depth_, cur().line);
    if (isOp("-") || isOp("+") || isOp("~")) {
      std::string op = cur().text;
      ++p_;
      auto inner = unary();
      // A minus is folded into a number, so -5 is a literal "-5" and can be part of an INSERT
      // shape. A number that is already negative gets a Unary node instead, which keeps a text
      // like "--5" from arising.
      if (op == "-" && inner->kind == ExprKind::Number && inner->text.front() != '-') {
        inner->text = "-" + inner->text;
        return inner;
      }
      return make(ExprKind::Unary, std::move(inner), nullptr, op);
    }
    return primary();
  }

  ExprPtr primary() {
    const Token &t = cur();
    switch (t.type) {
    case TokType::Number: {
      auto e = std::make_unique<Expr>(ExprKind::Number);
      e->text = t.text;
      ++p_;
      return e;
    }
    case TokType::String:
    case TokType::NString: {
      auto e = std::make_unique<Expr>(t.type == TokType::String ? ExprKind::String : ExprKind::NString);
      e->text = t.text;
      ++p_;
      return e;
    }
    case TokType::Binary: {
      auto e = std::make_unique<Expr>(ExprKind::Binary);
      e->text = t.text;
      ++p_;
      return e;
    }
    case TokType::Variable:
    case TokType::GlobalVar: {
      auto e = std::make_unique<Expr>(t.type == TokType::Variable ? ExprKind::Variable : ExprKind::GlobalVar);
      e->text = t.text;
      ++p_;
      return e;
    }
    case TokType::Op:
      // SELECT after the parenthesis makes a scalar subquery. Any other parentheses only group,
      // and the inner expression is returned without a node of its own.
      if (t.text == "(") {
        ++p_;
        if (isWord("SELECT")) {
          auto e = std::make_unique<Expr>(ExprKind::Subquery);
          e->query = selectStatement();
          expectOp(")");
          return e;
        }
        auto e = expr();
        expectOp(")");
        return e;
      }
      if (t.text == "*") fail();
      fail();
    case TokType::QuotedName:
      return nameExpr();
    case TokType::Word:
      break;
    default:
      fail();
    }
    // words
    if (accept("NULL")) return std::make_unique<Expr>(ExprKind::Null);
    if (isWord("CASE")) return caseExpr();
    // CAST is not reserved, so it is the conversion only when a parenthesis follows and otherwise
    // an ordinary name.
    if (isWord("CAST") && isOp("(", 1)) {
      p_ += 2;
      auto e = std::make_unique<Expr>(ExprKind::Cast);
      e->args.push_back(expr());
      expect("AS");
      e->type = typeName();
      expectOp(")");
      return e;
    }
    if (isWord("CONVERT") && isOp("(", 1)) {
      p_ += 2;
      auto e = std::make_unique<Expr>(ExprKind::Convert);
      // Here the type comes first and the value second, the other way round from CAST. An optional
      // style becomes the second argument.
      e->type = typeName();
      expectOp(",");
      e->args.push_back(expr());
      if (acceptOp(",")) e->args.push_back(expr());
      expectOp(")");
      return e;
    }
    static const char *niladic[] = {"CURRENT_TIMESTAMP", "CURRENT_USER", "SESSION_USER", "SYSTEM_USER", "USER"};
    // These functions are written without parentheses. The name stored is the upper case one from
    // the table, and args and parts stay empty.
    for (auto n : niladic) {
      if (isWord(n) && !isOp("(", 1)) {
        ++p_;
        auto e = std::make_unique<Expr>(ExprKind::Function);
        e->text = n;
        return e;
      }
    }
    static const char *keywordFunctions[] = {"LEFT", "RIGHT", "COALESCE", "NULLIF", "IDENTITY", "USER", "UPDATE"};
    // A reserved word cannot be a column, but these few are also function names, as in LEFT(s, 3),
    // and pass only when a parenthesis follows.
    if (t.keyword) {
      bool ok = false;
      for (auto n : keywordFunctions)
        if (isWord(n) && isOp("(", 1)) ok = true;
      if (!ok) fail();
    }
    return nameExpr();
  }

  ExprPtr nameExpr() {
    // The caller has checked that the first token may start a name, so it is taken as it is; each
    // later part must be a proper name.
    std::vector<std::string> parts;
    const bool firstIsWord = cur().type == TokType::Word;
    parts.push_back(toks_[p_++].text);
    while (isOp(".")) {
      ++p_;
      // An omitted part, as in "db..t.col", is kept as an empty string so that the others keep
      // their positions. The second dot is consumed by the next pass.
      if (isOp(".")) {
        parts.emplace_back();
        continue;
      }
      if (isOp("*")) {
        ++p_;
        auto e = std::make_unique<Expr>(ExprKind::Star);
        e->parts = std::move(parts);
        return e;
      }
      if (!isNameTok()) fail();
      parts.push_back(toks_[p_++].text);
    }
    // A single bracketed or quoted name is not called as a function; with a qualifier, or written
    // as a plain word, it is. text holds the last part and parts the full name.
    if (isOp("(") && (parts.size() > 1 || firstIsWord)) {
      ++p_;
      auto e = std::make_unique<Expr>(ExprKind::Function);
      e->text = parts.back();
      e->parts = parts;
      if (acceptOp(")")) return e;
      // A lone star is an argument only in this position, as in COUNT(*), and is kept as a flag
      // and not as an expression.
      if (isOp("*")) {
        ++p_;
        e->star = true;
        expectOp(")");
        return e;
      }
      if (accept("DISTINCT")) e->distinct = true;
      else accept("ALL");
      do e->args.push_back(expr());
      while (acceptOp(","));
      expectOp(")");
      return e;
    }
    // A column has at most four parts: database, owner, table and column.
    if (parts.size() > 4) fail();
    auto e = std::make_unique<Expr>(ExprKind::Column);
    e->parts = std::move(parts);
    return e;
  }

  ExprPtr caseExpr() {
    ++p_;
    // args is one flat list, so the two flags are needed to read it. "CASE x WHEN 1 THEN 'a' ELSE
    // 'b' END" gives x, 1, 'a', 'b' with both flags set; the rest are WHEN and THEN pairs.
    auto e = std::make_unique<Expr>(ExprKind::Case);
    if (!isWord("WHEN")) {
      e->hasOperand = true;
      e->args.push_back(expr());
    }
    // At least one WHEN is required, also after an operand.
    if (!isWord("WHEN")) fail();
    while (accept("WHEN")) {
      e->args.push_back(expr());
      expect("THEN");
      e->args.push_back(expr());
    }
    if (accept("ELSE")) {
      e->hasElse = true;
      e->args.push_back(expr());
    }
    expect("END");
    return e;
  }
};

} // namespace

// Throws SyntaxError at the first error and then returns no partial batch. The text must stay
// alive during the call only, since the tree holds its own strings.
Batch parseBatch(std::string_view text, const ParseOptions &options) {
  Parser p(text, options);
  return p.batch();
}

// No shape store takes part, as only batch() uses one.
ExprPtr parseExpression(std::string_view text, bool quotedIdentifier) {
  Parser p(text, ParseOptions{quotedIdentifier});
  return p.lonelyExpression();
}

} // namespace septima::sql
