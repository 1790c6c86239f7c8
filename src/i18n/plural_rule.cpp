/*
 * Reads the plural expression of a catalog's header into a small tree and evaluates it for a
 * count. PluralParser is a recursive descent parser that appends nodes directly to the rule it is
 * given, operands before their operator, and hands back their indices. PluralRule's constructor
 * runs it once and drops a partial tree if it fails. FormOf then walks the tree from root_, and a
 * negative root_ selects the English rule.
 */
#include "i18n/plural_rule.h"

#include <cstdlib>
#include <cstring>

namespace zhuvi {

// Reads a C expression in n, as gettext's Plural-Forms headers write it.
class PluralParser {
 public:
  PluralParser(const std::string& text, PluralRule& rule) : text_(text), rule_(rule) {}

  bool Parse() {
    rule_.root_ = Conditional();
    Skip();
    // The whole text must be used up: "n 1" yields a node for n but fails on what is left.
    return rule_.root_ >= 0 && at_ == text_.size();
  }

 private:
  void Skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  bool Take(const char* token) {
    Skip();
    const size_t length = std::strlen(token);
    if (text_.compare(at_, length, token) != 0) return false;
    // "<" is not the start of "<=", nor "!" of "!=".
    if (length == 1 && at_ + 1 < text_.size() && text_[at_ + 1] == '=' &&
        std::strchr("<>!=", token[0])) {
      return false;
    }
    at_ += length;
    return true;
  }
  // Returns the new node's index. An operand of -1 means there is none, -2 means its parsing
  // failed. Passing -2 upwards lets the callers combine results without checking each one. The
  // node limit bounds the tree's size.
  int Add(char op, int a = -1, int b = -1, int c = -1, uint64_t value = 0) {
    if (a == -2 || b == -2 || c == -2 || rule_.nodes_.size() > 1000) return -2;
    rule_.nodes_.push_back({op, value, a, b, c});
    return static_cast<int>(rule_.nodes_.size() - 1);
  }
  int Conditional() {
    // Parentheses and the arms of a conditional come back through here, so this limits how deeply
    // they nest.
    if (++depth_ > 100) return -2;
    const int condition = Binary(0);
    int result = condition;
    if (Take("?")) {
      const int yes = Conditional();
      if (!Take(":")) return -2;
      // The last arm takes in a whole further conditional, so "a ? b : c ? d : e" groups to the
      // right as in C.
      const int no = Conditional();
      result = Add('?', condition, yes, no);
    }
    --depth_;
    return result;
  }
  // Binary operators by precedence, loosest first.
  int Binary(int level) {
    static const std::vector<std::vector<std::pair<const char*, char>>> levels = {
        {{"||", '|'}},
        {{"&&", '&'}},
        {{"==", '='}, {"!=", 'N'}},
        {{"<=", 'l'}, {">=", 'g'}, {"<", '<'}, {">", '>'}},
        {{"+", '+'}, {"-", '-'}},
        {{"*", '*'}, {"/", '/'}, {"%", '%'}},
    };
    if (level == static_cast<int>(levels.size())) return Unary();
    int left = Binary(level + 1);
    for (;;) {
      char op = 0;
      for (const auto& [token, code] : levels[static_cast<size_t>(level)]) {
        if (Take(token)) {
          op = code;
          break;
        }
      }
      if (!op) return left;
      left = Add(op, left, Binary(level + 1));
    }
  }
  int Unary() {
    if (Take("!")) return Add('!', Unary());
    // The tests for n and for digits look at text_[at_] directly, so blanks must be skipped first.
    Skip();
    if (Take("(")) {
      const int inner = Conditional();
      return Take(")") ? inner : -2;
    }
    if (at_ < text_.size() && text_[at_] == 'n') {
      ++at_;
      return Add('n');
    }
    if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      uint64_t value = 0;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text_[at_++] - '0');
      }
      return Add('#', -1, -1, -1, value);
    }
    return -2;
  }

  const std::string& text_;
  PluralRule& rule_;
  size_t at_ = 0;
  int depth_ = 0;
};

PluralRule::PluralRule(const std::string& header) {
  const size_t forms = header.find("nplurals=");
  // The search starts behind "nplurals=", so the expression must follow the count in the header.
  const size_t plural = header.find("plural=", forms == std::string::npos ? 0 : forms + 9);
  if (forms == std::string::npos || plural == std::string::npos) return;
  const int count = std::atoi(header.c_str() + forms + 9);
  std::string expression = header.substr(plural + 7);
  expression = expression.substr(0, expression.find_first_of(";\n"));
  PluralParser parser(expression, *this);
  if (count < 1 || count > 10 || !parser.Parse()) {
    // The parser has already written into this rule, so its leftovers are removed and FormOf falls
    // back to the English rule.
    nodes_.clear();
    root_ = -1;
    return;
  }
  forms_ = count;
}

int PluralRule::FormOf(uint64_t n) const {
  if (root_ < 0) return n == 1 ? 0 : 1;
  // Evaluated with an explicit stack of nodes: the tree is small and its
  // depth bounded when it was read.
  struct Evaluate {
    const std::vector<Node>& nodes;
    uint64_t n;
    uint64_t operator()(int i) const {
      const Node& node = nodes[static_cast<size_t>(i)];
      switch (node.op) {
        case 'n':
          return n;
        case '#':
          return node.value;
        case '!':
          return !(*this)(node.a);
        case '?':
          return (*this)(node.a) ? (*this)(node.b) : (*this)(node.c);
        case '|':
          return (*this)(node.a) || (*this)(node.b);
        case '&':
          return (*this)(node.a) && (*this)(node.b);
        default:
          break;
      }
      // Reached only by operators with two operands. The leaves and "!" have returned above, as
      // their missing operands are -1 and no valid index.
      const uint64_t a = (*this)(node.a);
      const uint64_t b = (*this)(node.b);
      switch (node.op) {
        case '=':
          return a == b;
        case 'N':
          return a != b;
        case '<':
          return a < b;
        case '>':
          return a > b;
        case 'l':
          return a <= b;
        case 'g':
          return a >= b;
        case '+':
          return a + b;
        case '-':
          // Unsigned, so n-1 for 0 wraps to a huge value, which as a form is out of range and
          // becomes 0 below.
          return a - b;
        case '*':
          return a * b;
        case '/':
          // A zero divisor gives 0 here and for the remainder, instead of a division that C++
          // leaves undefined.
          return b ? a / b : 0;
        case '%':
          return b ? a % b : 0;
        default:
          return 0;
      }
    }
  };
  const uint64_t form = Evaluate{nodes_, n}(root_);
  // Compared before narrowing to int, so a large result cannot turn into a valid index. With two
  // forms, a result of 2 selects form 0.
  return form < static_cast<uint64_t>(forms_) ? static_cast<int>(form) : 0;
}

}  // namespace zhuvi
