// Double Metaphone, primary code, following the rules of the published
// algorithm case by case. The alternate code is not kept: the lexicon matches
// on the primary code only. The word is upper-cased and padded with five
// spaces so that rules looking past the end (such as "IER " or a trailing
// "CH") see the word's end as a space, as the published version does.
#include "qarn_core/vocabulary/double_metaphone.hpp"
#include "qarn_support/text.hpp"

#include <initializer_list>

namespace qarn_core {
namespace {

class Encoder {
 public:
  explicit Encoder(std::string_view word) : text_(qarn_support::ascii_upper(word)) {
    length_ = static_cast<int>(text_.size());
    last_ = length_ - 1;
    text_ += "     ";
  }

  std::string run() {
    int current = 0;
    // Silent first letters: "GNOME", "KNIGHT", "PNEUMATIC", "WRIGHT", "PSALM".
    if (at(0, {"GN", "KN", "PN", "WR", "PS"})) current = 1;
    // "XAVIER" starts with an S sound.
    if (get(0) == 'X') {
      add("S");
      current = 1;
    }
    while (current < length_) current = step(current);
    return code_;
  }

 private:
  char get(int pos) const {
    if (pos < 0 || pos >= static_cast<int>(text_.size())) return '\0';
    return text_[static_cast<std::size_t>(pos)];
  }

  // True when the text at `start` begins with one of the candidates; all
  // candidates of one call have the same length.
  bool at(int start, std::initializer_list<std::string_view> candidates) const {
    if (start < 0) return false;
    std::string_view rest(text_);
    if (static_cast<std::size_t>(start) > rest.size()) return false;
    rest.remove_prefix(static_cast<std::size_t>(start));
    for (auto c : candidates)
      if (rest.substr(0, c.size()) == c) return true;
    return false;
  }

  bool vowel(int pos) const {
    if (pos < 0 || pos >= length_) return false;
    char c = text_[static_cast<std::size_t>(pos)];
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y';
  }

  bool slavo_germanic() const {
    std::string_view word(text_.data(), static_cast<std::size_t>(length_));
    return word.find('W') != word.npos || word.find('K') != word.npos || word.find("CZ") != word.npos ||
           word.find("WITZ") != word.npos;
  }

  bool germanic_start() const { return at(0, {"VAN ", "VON "}) || at(0, {"SCH"}); }

  void add(std::string_view sound) { code_ += sound; }

  // One letter (or letter group) at `current`; returns where the next starts.
  int step(int current) {
    switch (get(current)) {
      case 'A':
      case 'E':
      case 'I':
      case 'O':
      case 'U':
      case 'Y':
        // Every vowel at the start sounds as "A"; vowels elsewhere are silent.
        if (current == 0) add("A");
        return current + 1;
      case 'B':
        add("P");
        return get(current + 1) == 'B' ? current + 2 : current + 1;
      case 'C':
        return letter_c(current);
      case 'D':
        if (at(current, {"DG"})) {
          if (at(current + 2, {"I", "E", "Y"})) {  // "EDGE"
            add("J");
            return current + 3;
          }
          add("TK");  // "EDGAR"
          return current + 2;
        }
        add("T");
        return at(current, {"DT", "DD"}) ? current + 2 : current + 1;
      case 'F':
        add("F");
        return get(current + 1) == 'F' ? current + 2 : current + 1;
      case 'G':
        return letter_g(current);
      case 'H':
        // Kept only at the start or between vowels, and then before a vowel.
        if ((current == 0 || vowel(current - 1)) && vowel(current + 1)) {
          add("H");
          return current + 2;
        }
        return current + 1;
      case 'J':
        return letter_j(current);
      case 'K':
        add("K");
        return get(current + 1) == 'K' ? current + 2 : current + 1;
      case 'L':
        add("L");
        return get(current + 1) == 'L' ? current + 2 : current + 1;
      case 'M':
        add("M");
        // "DUMB", "THUMB": the B after M is silent.
        if ((at(current - 1, {"UMB"}) && (current + 1 == last_ || at(current + 2, {"ER"}))) ||
            get(current + 1) == 'M')
          return current + 2;
        return current + 1;
      case 'N':
        add("N");
        return get(current + 1) == 'N' ? current + 2 : current + 1;
      case 'P':
        if (get(current + 1) == 'H') {
          add("F");
          return current + 2;
        }
        add("P");
        // "CAMPBELL", "RASPBERRY".
        return at(current + 1, {"P", "B"}) ? current + 2 : current + 1;
      case 'Q':
        add("K");
        return get(current + 1) == 'Q' ? current + 2 : current + 1;
      case 'R':
        // French "ROGIER" drops the final R, but not "HOCHMEIER".
        if (!(current == last_ && !slavo_germanic() && at(current - 2, {"IE"}) && !at(current - 4, {"ME", "MA"})))
          add("R");
        return get(current + 1) == 'R' ? current + 2 : current + 1;
      case 'S':
        return letter_s(current);
      case 'T':
        return letter_t(current);
      case 'V':
        add("F");
        return get(current + 1) == 'V' ? current + 2 : current + 1;
      case 'W':
        return letter_w(current);
      case 'X':
        // French "BREAUX" ends silent.
        if (!(current == last_ && (at(current - 3, {"IAU", "EAU"}) || at(current - 2, {"AU", "OU"})))) add("KS");
        return at(current + 1, {"C", "X"}) ? current + 2 : current + 1;
      case 'Z':
        if (get(current + 1) == 'H') {  // Pinyin "ZHAO"
          add("J");
          return current + 2;
        }
        add("S");
        return get(current + 1) == 'Z' ? current + 2 : current + 1;
      default:
        return current + 1;
    }
  }

  int letter_c(int current) {
    // Germanic "BACHER", "MACHER"; not "MACHINE"-like "-ACHI-" or "-ACHE-".
    if (current > 1 && !vowel(current - 2) && at(current - 1, {"ACH"}) && get(current + 2) != 'I' &&
        (get(current + 2) != 'E' || at(current - 2, {"BACHER", "MACHER"}))) {
      add("K");
      return current + 2;
    }
    if (current == 0 && at(current, {"CAESAR"})) {
      add("S");
      return current + 2;
    }
    if (at(current, {"CHIA"})) {  // Italian "CHIANTI"
      add("K");
      return current + 2;
    }
    if (at(current, {"CH"})) return letter_ch(current);
    if (at(current, {"CZ"}) && !at(current - 2, {"WICZ"})) {  // "CZERNY"
      add("S");
      return current + 2;
    }
    if (at(current + 1, {"CIA"})) {  // "FOCACCIA"
      add("X");
      return current + 3;
    }
    // A double C, but not "MCCLELLAN".
    if (at(current, {"CC"}) && !(current == 1 && get(0) == 'M')) {
      // "BELLOCCHIO" but not "BACCHUS".
      if (at(current + 2, {"I", "E", "H"}) && !at(current + 2, {"HU"})) {
        // "ACCIDENT", "ACCEDE", "SUCCEED" against Italian "BACCI", "BERTUCCI".
        if ((current == 1 && get(current - 1) == 'A') || at(current - 1, {"UCCEE", "UCCES"}))
          add("KS");
        else
          add("X");
        return current + 3;
      }
      add("K");
      return current + 2;
    }
    if (at(current, {"CK", "CG", "CQ"})) {
      add("K");
      return current + 2;
    }
    if (at(current, {"CI", "CE", "CY"})) {
      add("S");
      return current + 2;
    }
    add("K");
    // "MAC CAFFREY", "MAC GREGOR".
    if (at(current + 1, {" C", " Q", " G"})) return current + 3;
    if (at(current + 1, {"C", "K", "Q"}) && !at(current + 1, {"CE", "CI"})) return current + 2;
    return current + 1;
  }

  int letter_ch(int current) {
    if (current > 0 && at(current, {"CHAE"})) {  // "MICHAEL"
      add("K");
      return current + 2;
    }
    // Greek roots: "CHEMISTRY", "CHORUS", but not "CHORE".
    if (current == 0 && (at(current + 1, {"HARAC", "HARIS"}) || at(current + 1, {"HOR", "HYM", "HIA", "HEM"})) &&
        !at(0, {"CHORE"})) {
      add("K");
      return current + 2;
    }
    // Germanic or Greek CH as K: "ARCHITECT", "ORCHESTRA", "ORCHID",
    // "WACHTLER", "WECHSLER", but not "TICHNER".
    if (germanic_start() || at(current - 2, {"ORCHES", "ARCHIT", "ORCHID"}) || at(current + 2, {"T", "S"}) ||
        ((at(current - 1, {"A", "O", "U", "E"}) || current == 0) &&
         at(current + 2, {"L", "R", "N", "M", "B", "H", "F", "V", "W", " "}))) {
      add("K");
    } else if (current > 0 && at(0, {"MC"})) {  // "MCHUGH"
      add("K");
    } else {
      add("X");
    }
    return current + 2;
  }

  int letter_g(int current) {
    if (get(current + 1) == 'H') {
      if (current > 0 && !vowel(current - 1)) {
        add("K");
        return current + 2;
      }
      if (current == 0) {  // "GHISLANE", "GHIRADELLI"
        add(get(current + 2) == 'I' ? "J" : "K");
        return current + 2;
      }
      // Silent GH after B, H or D: "HUGH", "BOUGH", "BROUGHTON".
      if ((current > 1 && at(current - 2, {"B", "H", "D"})) || (current > 2 && at(current - 3, {"B", "H", "D"})) ||
          (current > 3 && at(current - 4, {"B", "H"})))
        return current + 2;
      // "LAUGH", "MCLAUGHLIN", "COUGH", "GOUGH", "ROUGH", "TOUGH".
      if (current > 2 && get(current - 1) == 'U' && at(current - 3, {"C", "G", "L", "R", "T"}))
        add("F");
      else if (current > 0 && get(current - 1) != 'I')
        add("K");
      return current + 2;
    }
    if (get(current + 1) == 'N') {
      if (current == 1 && vowel(0) && !slavo_germanic())
        add("KN");
      else if (!at(current + 2, {"EY"}) && get(current + 1) != 'Y' && !slavo_germanic())  // not "CAGNEY"
        add("N");
      else
        add("KN");
      return current + 2;
    }
    if (at(current + 1, {"LI"}) && !slavo_germanic()) {  // "TAGLIARO"
      add("KL");
      return current + 2;
    }
    // "-GES-", "-GEP-", "-GEL-", "-GIE-" at the start.
    if (current == 0 &&
        (get(current + 1) == 'Y' ||
         at(current + 1, {"ES", "EP", "EB", "EL", "EY", "IB", "IL", "IN", "IE", "EI", "ER"}))) {
      add("K");
      return current + 2;
    }
    // "-GER-", "-GY-".
    if ((at(current + 1, {"ER"}) || get(current + 1) == 'Y') && !at(0, {"DANGER", "RANGER", "MANGER"}) &&
        !at(current - 1, {"E", "I"}) && !at(current - 1, {"RGY", "OGY"})) {
      add("K");
      return current + 2;
    }
    // Italian "BIAGGI".
    if (at(current + 1, {"E", "I", "Y"}) || at(current - 1, {"AGGI", "OGGI"})) {
      if (germanic_start() || at(current + 1, {"ET"}))
        add("K");
      else
        add("J");  // soft, also before the French ending "-IER"
      return current + 2;
    }
    add("K");
    return get(current + 1) == 'G' ? current + 2 : current + 1;
  }

  int letter_j(int current) {
    // Spanish "JOSE", "SAN JACINTO".
    if (at(current, {"JOSE"}) || at(0, {"SAN "})) {
      if ((current == 0 && get(current + 4) == ' ') || at(0, {"SAN "}))
        add("H");
      else
        add("J");
      return current + 1;
    }
    if (current == 0 && !at(current, {"JOSE"})) {
      add("J");  // "YANKELOVICH" / "JANKELOWICZ"
    } else if (vowel(current - 1) && !slavo_germanic() && (get(current + 1) == 'A' || get(current + 1) == 'O')) {
      add("J");  // Spanish "BAJADOR"
    } else if (current == last_) {
      add("J");
    } else if (!at(current + 1, {"L", "T", "K", "S", "N", "M", "B", "Z"}) && !at(current - 1, {"S", "K", "L"})) {
      add("J");
    }
    return get(current + 1) == 'J' ? current + 2 : current + 1;
  }

  int letter_s(int current) {
    // "ISLAND", "ISLE", "CARLISLE", "CARLYSLE".
    if (at(current - 1, {"ISL", "YSL"})) return current + 1;
    if (current == 0 && at(current, {"SUGAR"})) {
      add("X");
      return current + 1;
    }
    if (at(current, {"SH"})) {
      // Germanic "-SHEIM", "-SHOEK", "-SHOLM", "-SHOLZ".
      add(at(current + 1, {"HEIM", "HOEK", "HOLM", "HOLZ"}) ? "S" : "X");
      return current + 2;
    }
    // Italian and Armenian "-SIO-", "-SIA-", "-SIAN".
    if (at(current, {"SIO", "SIA"}) || at(current, {"SIAN"})) {
      add("S");
      return current + 3;
    }
    // "SMITH" against "SCHMIDT", "SNIDER" against "SCHNEIDER"; Slavic "-SZ-".
    if ((current == 0 && at(current + 1, {"M", "N", "L", "W"})) || at(current + 1, {"Z"})) {
      add("S");
      return at(current + 1, {"Z"}) ? current + 2 : current + 1;
    }
    if (at(current, {"SC"})) {
      if (get(current + 2) == 'H') {
        // Dutch "SCHOOL", "SCHOONER", "SCHERMERHORN", "SCHENKER".
        if (at(current + 3, {"OO", "ER", "EN", "UY", "ED", "EM"})) {
          add(at(current + 3, {"ER", "EN"}) ? "X" : "SK");
          return current + 3;
        }
        add("X");
        return current + 3;
      }
      add(at(current + 2, {"I", "E", "Y"}) ? "S" : "SK");
      return current + 3;
    }
    // French "RESNAIS", "ARTOIS" end silent.
    if (!(current == last_ && at(current - 2, {"AI", "OI"}))) add("S");
    return at(current + 1, {"S", "Z"}) ? current + 2 : current + 1;
  }

  int letter_t(int current) {
    if (at(current, {"TION"})) {
      add("X");
      return current + 3;
    }
    if (at(current, {"TIA", "TCH"})) {
      add("X");
      return current + 3;
    }
    if (at(current, {"TH"}) || at(current, {"TTH"})) {
      // "THOMAS", "THAMES" and Germanic names keep a plain T.
      add(at(current + 2, {"OM", "AM"}) || germanic_start() ? "T" : "0");
      return current + 2;
    }
    add("T");
    return at(current + 1, {"T", "D"}) ? current + 2 : current + 1;
  }

  int letter_w(int current) {
    if (at(current, {"WR"})) {
      add("R");
      return current + 2;
    }
    // "WASSERMAN" against "VASSERMAN", "UOMO" against "WOMO".
    if (current == 0 && (vowel(current + 1) || at(current, {"WH"}))) add("A");
    // "ARNOW" against "ARNOFF": an F in the alternate code only.
    if ((current == last_ && vowel(current - 1)) || at(current - 1, {"EWSKI", "EWSKY", "OWSKI", "OWSKY"}) ||
        at(0, {"SCH"}))
      return current + 1;
    if (at(current, {"WICZ", "WITZ"})) {  // Polish "FILIPOWICZ"
      add("TS");
      return current + 4;
    }
    return current + 1;
  }

  std::string text_;
  int length_ = 0;
  int last_ = -1;
  std::string code_;
};

}  // namespace

std::string double_metaphone(std::string_view word) { return Encoder(word).run(); }

}  // namespace qarn_core
