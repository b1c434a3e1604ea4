// A small terminal of the tests' own: it carries out the control sequences the terminal host
// sends (cursor motions, erasing, repeating, colours and video modes, UTF-8, the scroll region
// and scrolling within it) on a grid of cells, so
// that what a terminal would show can be compared with video memory cell by cell. Anything else it
// is sent is written down as a fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emulator_test {

struct EmulatedCell {
    char32_t glyph = U' ';
    int foreground = -1;  // -1: the terminal's own
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool underline = false;
};

struct Emulator {
    Emulator(int columns, int rows, bool am, bool xenl)
        : columns(columns),
          rows(rows),
          am(am),
          xenl(xenl),
          cells(size_t(columns * rows)),
          bottom(rows - 1) {}

    int columns, rows;
    bool am, xenl;
    std::vector<EmulatedCell> cells;
    int row = 0, column = 0;
    bool wrap_pending = false;
    EmulatedCell pen;  // the rendition characters are written in
    char32_t last_glyph = 0;
    std::string faults;
    int top = 0, bottom;  // the scroll region
    int scrolls = 0;      // lines the region was scrolled up by, in all

    EmulatedCell& at(int r, int c) { return cells[size_t(r * columns + c)]; }

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            const uint8_t b = uint8_t(bytes[i]);
            if (b == 0x1B) {
                i = escape(bytes, i + 1);
            } else if (b == '\b') {
                move(row, column - 1);
                ++i;
            } else if (b == '\r') {
                move(row, 0);
                ++i;
            } else if (b == '\n') {
                if (row == bottom) {
                    scroll_up(1);
                    wrap_pending = false;
                } else {
                    move(row + 1, column);
                }
                ++i;
            } else if (b == 0x0F) {
                ++i;  // shift in: the ordinary character set, which is the only one used
            } else if (b < 0x20) {
                fault("control byte " + std::to_string(b));
                ++i;
            } else {
                i = character(bytes, i);
            }
        }
    }

  private:
    // The region's rows move up; those that come in at its bottom are blank in the background
    // written in, as a terminal that erases in it does.
    void scroll_up(int n) {
        for (; n > 0; --n, ++scrolls) {
            for (int r = top; r < bottom; ++r)
                for (int c = 0; c < columns; ++c)
                    at(r, c) = at(r + 1, c);
            for (int c = 0; c < columns; ++c) {
                at(bottom, c) = EmulatedCell{};
                at(bottom, c).background = pen.background;
            }
        }
    }

    void fault(const std::string& what) {
        if (faults.size() < 2000) faults += what + "; ";
    }

    void move(int r, int c) {
        wrap_pending = false;
        row = r < 0 ? 0 : r >= rows ? rows - 1 : r;
        column = c < 0 ? 0 : c >= columns ? columns - 1 : c;
    }

    void put(char32_t glyph) {
        if (wrap_pending) {
            wrap_pending = false;
            column = 0;
            if (++row >= rows) {
                fault("scrolled");
                row = rows - 1;
            }
        }
        last_glyph = glyph;
        EmulatedCell cell = pen;
        cell.glyph = glyph;
        at(row, column) = cell;
        if (column + 1 < columns) {
            ++column;
        } else if (xenl) {
            wrap_pending = true;
        } else if (am) {
            column = 0;
            if (++row >= rows) {
                fault("scrolled");
                row = rows - 1;
            }
        }
    }

    size_t character(const std::string& bytes, size_t i) {
        const uint8_t lead = uint8_t(bytes[i]);
        int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
        char32_t code = more == 0   ? lead
                        : more == 1 ? lead & 0x1F
                        : more == 2 ? lead & 0x0F
                                    : lead & 0x07;
        size_t j = i + 1;
        for (; more > 0 && j < bytes.size(); --more, ++j)
            code = code << 6 | (uint8_t(bytes[j]) & 0x3F);
        put(code);
        return j;
    }

    // After ESC: a control sequence, a character set choice, or a fault.
    size_t escape(const std::string& bytes, size_t i) {
        if (i >= bytes.size()) {
            fault("lone ESC");
            return i;
        }
        if (bytes[i] == '(') return i + 2;  // character set: always the ordinary one here
        if (bytes[i] != '[') {
            fault(std::string("ESC ") + bytes[i]);
            return i + 1;
        }
        ++i;
        bool private_mode = i < bytes.size() && (bytes[i] == '?' || bytes[i] == '>');
        if (private_mode) ++i;
        std::vector<int> p;
        int n = -1;
        for (; i < bytes.size(); ++i) {
            const char ch = bytes[i];
            if (ch >= '0' && ch <= '9') {
                n = (n < 0 ? 0 : n * 10) + (ch - '0');
            } else if (ch == ';') {
                p.push_back(n);
                n = -1;
            } else {
                break;
            }
        }
        p.push_back(n);
        if (i >= bytes.size()) {
            fault("cut-off sequence");
            return i;
        }
        const char final_byte = bytes[i];
        if (!private_mode) sequence(final_byte, p);
        return i + 1;
    }

    static int count(const std::vector<int>& p, size_t k) {
        return k < p.size() && p[k] > 0 ? p[k] : 1;
    }

    void sequence(char final_byte, const std::vector<int>& p) {
        switch (final_byte) {
            case 'H':
                move(count(p, 0) - 1, count(p, 1) - 1);
                break;
            case 'd':
                move(count(p, 0) - 1, column);
                break;
            case 'G':
                move(row, count(p, 0) - 1);
                break;
            case 'A':
                move(row - count(p, 0), column);
                break;
            case 'B':
                move(row + count(p, 0), column);
                break;
            case 'C':
                move(row, column + count(p, 0));
                break;
            case 'D':
                move(row, column - count(p, 0));
                break;
            case 'J': {
                const int from = p[0] == 2 ? 0 : row * columns + column;
                for (size_t k = size_t(from); k < cells.size(); ++k) {
                    cells[k] = EmulatedCell{};
                    cells[k].background = pen.background;
                }
                break;
            }
            case 'm':
                rendition(p);
                break;
            case 'r': {  // the scroll region, and the cursor home
                const int t = count(p, 0) - 1;
                const int b = (p.size() > 1 && p[1] > 0 ? p[1] : rows) - 1;
                if (t < 0 || b >= rows || t >= b) {
                    fault("scroll region");
                    break;
                }
                top = t;
                bottom = b;
                move(0, 0);
                break;
            }
            case 'S':
                scroll_up(count(p, 0));
                break;
            case 'b':  // the last character again, n times
                for (int n = count(p, 0); n > 0 && last_glyph != 0; --n)
                    put(last_glyph);
                break;
            default:
                fault(std::string("CSI ") + final_byte);
        }
    }

    void rendition(const std::vector<int>& p) {
        for (int v : p) {
            if (v <= 0) {
                pen = EmulatedCell{};
            } else if (v == 1) {
                pen.bold = true;
            } else if (v == 4) {
                pen.underline = true;
            } else if (v == 7) {
                pen.reverse = true;
            } else if (v >= 30 && v <= 37) {
                pen.foreground = v - 30;
            } else if (v == 39) {
                pen.foreground = -1;
            } else if (v >= 40 && v <= 47) {
                pen.background = v - 40;
            } else if (v == 49) {
                pen.background = -1;
            } else if (v >= 90 && v <= 97) {
                pen.foreground = v - 90 + 8;
            } else if (v >= 100 && v <= 107) {
                pen.background = v - 100 + 8;
            } else {
                fault("SGR " + std::to_string(v));
            }
        }
    }
};

}  // namespace emulator_test
