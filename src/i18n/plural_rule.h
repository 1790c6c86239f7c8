// The plural rule of a gettext catalog: which of a text's forms counts n.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zhuvi {

// Evaluates a catalog's plural rule (its Plural-Forms header, a C
// expression in n) for n. The rule of English (n != 1) when it cannot be read.
class PluralRule {
 public:
  explicit PluralRule(const std::string& header = "");
  int Forms() const { return forms_; }
  int FormOf(uint64_t n) const;

 private:
  // An expression's node: an operator (as in C; "l" is <=, "g" >=, "N" !=,
  // "#" a number, "n" the count) and its operands, indices into nodes_.
  struct Node {
    char op;
    uint64_t value;
    int a, b, c;
  };
  int forms_ = 2;
  std::vector<Node> nodes_;
  int root_ = -1;
  friend class PluralParser;
};

}  // namespace zhuvi
