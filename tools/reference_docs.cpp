/*
 * Renders the reference table as Markdown between marker lines of a document, and turns Markdown
 * of that same limited kind into troff. with_generated_sections looks up each marker's name in
 * GENERATED_SECTIONS and calls the row's render function, which picks table rows by kind and
 * formats them with the helpers above it. manual_page walks the lines once, keeping two flags
 * about open paragraphs and headings, and hands running text to inline_troff. The halves meet in
 * the markup: what the first writes (escapes, code spans, strong text, lists, tables, fences) the
 * second has to understand, so a new construct needs a change in both.
 */
#include "tools/reference_docs.h"

#include <algorithm>
#include <vector>

#include "compiler/language_reference.h"

namespace {

using K = ReferenceKind;

// ---------------------------------------------------------------- Markdown from the table

std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into text, so its storage must outlive them. A final newline adds no empty
    // last line: "a\n\nb\n" gives "a", "" and "b", and empty text gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

// Plain text of the table as Markdown: the characters Markdown would take for markup escaped.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        // The backslash itself is in the set, so that inline_troff, which drops one backslash and
        // keeps the character after it, gets the table's text back: a*b travels as a\*b.
        if (std::string_view("\\`*_[]<>").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Nothing is escaped here, because a backslash inside a code span is an ordinary character. The
// text must therefore hold no backtick, which would end the span.
std::string code_span(std::string_view text) {
    return "`" + std::string(text) + "`";
}

std::string code_block(const char* language, std::string_view text) {
    std::string block = "```" + std::string(language) + "\n" + std::string(text);
    // The block already holds the opening fence and its newline, so back() is valid even for empty
    // text. The test keeps the closing fence on its own line without doubling a newline that the
    // text ends with.
    if (block.back() != '\n') block += '\n';
    return block + "```\n";
}

std::string paragraphs(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        std::size_t end = text.find("\n\n");
        // The newline in front makes the blank line that parts this paragraph from the one before:
        // "a\n\nb" becomes "\na\n\nb\n".
        out += "\n" + escaped(text.substr(0, end)) + "\n";
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    }
    return out;
}

// The example with how it runs and what running it gives.
std::string example_of(const ReferenceEntry& e) {
    // Absent fields are recognised by their first character, so they must be "" and not null.
    // Without an example the output, input and pin changes are left out too.
    if (!*e.example) return "";
    std::string text = "\n" + code_block("ft2", e.example);
    // The sentence is left open here. The input branch below continues it with a comma, and the
    // branch without input closes it with a full stop.
    if (*e.run_options) text += "\nRun with " + code_span(std::string("ft2run ") + e.run_options);
    if (*e.input) {
        text += *e.run_options ? ", with this on standard input (what the PC sends):\n\n"
                               : "\nThe PC sends (ft2run's standard input):\n\n";
        text += code_block("text", e.input);
    } else if (*e.run_options) {
        text += ".\n";
    }
    if (*e.output) text += "\nIt prints:\n\n" + code_block("text", e.output);
    std::string pins = describe_pin_changes(e);
    if (!pins.empty()) {
        text += "\nOn the pins (as `ft2run --vcd` shows them):\n\n";
        for (std::string_view line : lines_of(pins))
            text += "- " + escaped(line) + "\n";
    }
    return text;
}

// An instruction or declaration: a section of its own.
std::string full_entry(const ReferenceEntry& e) {
    std::string text = "\n### " + std::string(reference_title(e)) + "\n\n" + code_span(e.form) +
                       "\n\n" + escaped(e.summary) + "\n";
    // The first argument puts a blank line before the list, and an entry without arguments gets
    // none.
    bool any = false;
    for (const ReferenceArgument& a : e.arguments) {
        // The first argument without a name ends the list, so the used ones must stand at the
        // front of the array.
        if (!a.name) break;
        text += std::string(any ? "" : "\n") + "- " + code_span(a.name) + ": " +
                escaped(a.meaning) + "\n";
        any = true;
    }
    text += paragraphs(e.details);
    // The full stop is added here, so the table's time text goes without one.
    if (*e.time) text += "\nTime: " + escaped(e.time) + ".\n";
    return text + example_of(e);
}

// Any other row: an item of a list. A one-line example that only prints one line stays in the
// item; any other comes after it.
std::string list_entry(const ReferenceEntry& e) {
    std::string names;
    for_each_reference_name(e, [&](std::string_view n) {
        if (!names.empty()) names += ", ";
        names += code_span(n);
    });
    std::string text = "\n- " + code_span(e.form) + ": " + escaped(e.summary);
    // The other names are shown only if the names field holds a space; a single name would just
    // repeat what the form says.
    if (std::string_view(e.names).find(' ') != std::string_view::npos) text += " (" + names + ")";
    if (*e.details) text += " " + escaped(e.details);
    const std::string_view example = e.example, output = e.output;
    // An output that ends in a newline already fails this test and takes the block form, as do an
    // example with input, run options or a first pin entry in use.
    const bool one_line = example.find('\n') == std::string_view::npos &&
                          output.find('\n') == std::string_view::npos && !*e.input &&
                          !*e.run_options && e.pins[0].pin == NO_PIN;
    if (*e.example && one_line) {
        text += " Example: " + code_span(example);
        if (!output.empty()) text += " prints " + code_span(output);
        return text + ".\n";
    }
    // With no example, example_of gives "" and the item simply ends with its newline.
    return text + "\n" + example_of(e);
}

// Gives pointers to the rows, not copies, so reference_entries() must refer to storage that
// outlives the loop. Without sorting, the rows keep the order of the table.
std::vector<const ReferenceEntry*> rows_of(K kind, bool sorted) {
    std::vector<const ReferenceEntry*> rows;
    for (const ReferenceEntry& e : reference_entries())
        if (e.kind == kind) rows.push_back(&e);
    if (sorted) {
        std::sort(rows.begin(), rows.end(), [](const ReferenceEntry* a, const ReferenceEntry* b) {
            return reference_title(*a) < reference_title(*b);
        });
    }
    return rows;
}

std::string instructions_section() {
    std::vector<const ReferenceEntry*> rows = rows_of(K::INSTRUCTION, true);
    std::string text = "\n| Instruction | What it does |\n|---|---|\n";
    // The overview table and the sections below it walk the same sorted rows, so both have the
    // same order.
    for (const ReferenceEntry* e : rows)
        text += "| " + code_span(e->form) + " | " + escaped(e->summary) + " |\n";
    for (const ReferenceEntry* e : rows)
        text += full_entry(*e);
    return text;
}

std::string full_entries(K kind) {
    std::string text;
    for (const ReferenceEntry* e : rows_of(kind, false))
        text += full_entry(*e);
    return text;
}

std::string list_entries(std::initializer_list<K> kinds) {
    std::string text;
    // The kinds are written one after another in the order given, not mixed: for the keywords
    // section all KEYWORD rows come before the first PUNCTUATION row.
    for (K kind : kinds)
        for (const ReferenceEntry* e : rows_of(kind, false))
            text += list_entry(*e);
    return text;
}

std::string compile_errors_section() {
    std::vector<const CompileErrorEntry*> rows;
    for (const CompileErrorEntry& e : compile_error_entries())
        rows.push_back(&e);
    // The messages are wrapped in string_view to compare their characters; comparing plain char
    // pointers would order them by address.
    std::sort(rows.begin(), rows.end(), [](const CompileErrorEntry* a, const CompileErrorEntry* b) {
        return std::string_view(a->message) < std::string_view(b->message);
    });
    std::string text;
    for (const CompileErrorEntry* e : rows) {
        text += "\n- **" + escaped(e->message) + "**: " + escaped(e->cause);
        if (*e->example) {
            // The lines of the example one after another.
            std::string lines;
            // A two-line example A, B is written as `A`, then `B`, because a code span in a list
            // item stays on one line.
            for (std::string_view line : lines_of(e->example))
                lines += (lines.empty() ? "" : ", then ") + code_span(line);
            text += " For example " + lines + ".";
        }
        text += "\n";
    }
    return text;
}

std::string run_errors_section() {
    std::string text;
    for (const RunErrorEntry& e : run_error_entries())
        text += "\n- **" + escaped(e.message) + "**: " + escaped(e.cause) + "\n";
    return text;
}

// One row for each name that a marker may use. render is a plain function pointer, so a lambda put
// there can't capture anything; it gives the body alone, without the marker lines.
struct GeneratedSection {
    const char* name;
    std::string (*render)();
};

const GeneratedSection GENERATED_SECTIONS[] = {
    {"declarations", [] { return full_entries(K::DECLARATION); }},
    {"sizes", [] { return list_entries({K::SIZE}); }},
    {"modifiers", [] { return list_entries({K::MODIFIER}); }},
    {"variables", [] { return list_entries({K::VARIABLE}); }},
    {"operators", [] { return list_entries({K::OPERATOR}); }},
    {"keywords",
     [] {
         return list_entries({K::KEYWORD, K::PUNCTUATION});
     }},
    {"instructions", instructions_section},
    {"items", [] { return list_entries({K::ITEM_WORD}); }},
    {"formatters", [] { return list_entries({K::FORMATTER}); }},
    {"constants", [] { return list_entries({K::CONSTANT}); }},
    {"compile-errors", compile_errors_section},
    {"run-errors", run_errors_section},
};

constexpr std::string_view BEGIN_MARK = "<!-- generated: ";
// The end marker is compared with the whole line, so even a trailing space keeps it from being
// found. The begin marker is only a prefix, with the section's name following it.
constexpr std::string_view END_MARK = "<!-- end of generated -->";

// ---------------------------------------------------------------- the manual page

// Glyphs of the reference that are not ASCII, as troff names them.
struct Glyph {
    std::string_view utf8;
    const char* troff;
};
// A new character of this sort in the reference needs a row here, or its bytes go to the page
// unchanged.
constexpr Glyph GLYPHS[] = {
    {"µ", "\\(mc"}, {"×", "\\(mu"}, {"≥", "\\(>="}, {"≤", "\\(<="},
    {"≠", "\\(!="}, {"—", "\\(em"}, {"–", "\\(en"}, {"→", "\\(->"},
};

// Text for troff: backslashes, minus signs and the glyphs escaped.
std::string troff_text(std::string_view text) {
    std::string out;
    // The step is left out of the loop header because a glyph takes up several bytes: µ is two
    // bytes in UTF-8, so i moves on by 2 there and by 1 elsewhere.
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            // A bare hyphen may be set as a typographic hyphen; the escaped one is the minus sign
            // that code needs.
            out += "\\-";
        } else if (uint8_t(c) >= 0x80) {
            const Glyph* glyph =
                std::find_if(std::begin(GLYPHS), std::end(GLYPHS),
                             [&](const Glyph& g) { return text.substr(i).starts_with(g.utf8); });
            if (glyph != std::end(GLYPHS)) {
                out += glyph->troff;
                i += glyph->utf8.size();
                continue;
            }
            // A character without a row is copied byte by byte. Its later bytes can't match a
            // glyph by accident, since a UTF-8 continuation byte never starts a character.
            out += c;
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

// Markdown inline markup: code spans and strong text in bold, escaped characters as they are.
std::string inline_troff(std::string_view text) {
    std::string out;
    // Literal characters gather here and are escaped together by flush. Font changes go straight
    // to out, as troff_text would escape their backslashes. flush must come before each of them to
    // keep the order: "a-b `X`" gives a\-b \fBX\fR.
    std::string plain;
    auto flush = [&] {
        out += troff_text(plain);
        plain.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // The escaped character goes to plain without being looked at, so \* can't start strong
        // text. A backslash at the very end has nothing to escape and is kept.
        if (c == '\\' && i + 1 < text.size()) {
            plain += text[++i];
        } else if (c == '`') {
            std::size_t end = text.find('`', i + 1);
            // A span that isn't closed runs to the end of the text. Otherwise i stops on the
            // closing backtick and the loop's own step passes it.
            if (end == std::string_view::npos) end = text.size();
            flush();
            out += "\\fB" + troff_text(text.substr(i + 1, end - i - 1)) + "\\fR";
            i = end;
        } else if (text.substr(i).starts_with("**")) {
            std::size_t end = text.find("**", i + 2);
            if (end == std::string_view::npos) end = text.size();
            flush();
            out += "\\fB" + inline_troff(text.substr(i + 2, end - i - 2)) + "\\fR";
            // This is the second asterisk of the closing pair; the loop's step then moves beyond
            // it.
            i = end + 1;
        } else if (c == '[') {
            // [text](target): the text alone.
            std::size_t close = text.find("](", i);
            std::size_t end = close == std::string_view::npos ? close : text.find(')', close);
            // A bracket that doesn't open a link is ordinary text, and scanning goes on right
            // after it.
            if (end == std::string_view::npos) {
                plain += c;
                continue;
            }
            flush();
            out += inline_troff(text.substr(i + 1, close - i - 1));
            i = end;
        } else {
            plain += c;
        }
    }
    flush();
    // A line that starts with a control character would be taken for a request.
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

// Changes ASCII letters only, so the bytes of a UTF-8 character pass through whole.
std::string upper_case(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

std::vector<std::string_view> table_cells(std::string_view row) {
    std::vector<std::string_view> cells;
    // Drops the leading bar, so the row must not be empty; manual_page passes only lines that
    // start with one.
    row.remove_prefix(1);
    while (!row.empty()) {
        // A bar separates cells only after a space. "| `A` | does B |" gives "`A`" and "does B",
        // while a|b would stay within one cell.
        std::size_t bar = row.find(" |");
        std::string_view cell = row.substr(0, bar);
        while (!cell.empty() && cell.front() == ' ')
            cell.remove_prefix(1);
        cells.push_back(cell);
        row = bar == std::string_view::npos ? std::string_view() : row.substr(bar + 2);
        if (row == "" || row == " ") break;
    }
    return cells;
}

}  // namespace

// problem is written only on failure, so a caller that must tell an empty document from an error
// can clear it first and test it afterwards.
std::string with_generated_sections(std::string_view markdown, std::string& problem) {
    std::string out;
    std::vector<std::string_view> lines = lines_of(markdown);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Marker lines are copied too, which lets the result be fed in again to refresh its
        // sections. Each line gets a newline, so the result ends with one even if the input did
        // not.
        out += std::string(lines[i]) + "\n";
        if (!lines[i].starts_with(BEGIN_MARK)) continue;
        std::string_view name = lines[i].substr(BEGIN_MARK.size());
        // Cuts at the space before the closing -->: "sizes -->" leaves "sizes".
        name = name.substr(0, name.find(' '));
        const GeneratedSection* section =
            std::find_if(std::begin(GENERATED_SECTIONS), std::end(GENERATED_SECTIONS),
                         [&](const GeneratedSection& s) { return name == s.name; });
        if (section == std::end(GENERATED_SECTIONS)) {
            problem = "no generated section named " + std::string(name);
            return "";
        }
        std::size_t end = i + 1;
        // The old body is passed over without being copied, whatever it holds.
        while (end < lines.size() && lines[end] != END_MARK)
            ++end;
        if (end == lines.size()) {
            problem = "the generated section " + std::string(name) + " has no end marker";
            return "";
        }
        out += section->render() + "\n" + std::string(END_MARK) + "\n";
        // The end marker has just been written, so the loop goes on with the line after it.
        i = end;
    }
    return out;
}

std::string manual_page(std::string_view markdown) {
    // FT2_VERSION has to be a string literal, since it is joined to its neighbours at compile
    // time.
    std::string page =
        ".\\\" Made from docs/LANGUAGE.md by gen_reference; edit that file, not this one.\n"
        ".TH FT2LANG 7 \"2026\" \"ft2tools " FT2_VERSION
        "\" \"Ferrotinker II tools\"\n"
        // A terminal without the micro sign shows a "u" for it.
        ".if !c\\(mc .char \\(mc u\n"
        ".SH NAME\n"
        "ft2lang \\- the BASIC dialect of the Ferrotinker II module\n"
        ".SH DESCRIPTION\n";
    std::vector<std::string_view> lines = lines_of(markdown);
    bool paragraph_open = false;  // text lines since the last break
    // A heading request starts a paragraph by itself, so the first text after one needs no .PP.
    bool after_heading = true;
    auto new_block = [&](const std::string& request) {
        page += request;
        paragraph_open = false;
        after_heading = false;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // Drops the section markers along with other comments, but only the line that opens the
        // comment, so a comment has to fit on one line.
        if (line.starts_with("<!--")) continue;
        if (line.empty()) {
            // A blank line only closes the paragraph. Copied to the page, it would print as extra
            // vertical space.
            paragraph_open = false;
            continue;
        }
        if (line.starts_with("# ")) continue;  // the title: NAME above says it
        if (line.starts_with("## ")) {
            page += ".SH \"" + upper_case(line.substr(3)) + "\"\n";
            paragraph_open = false;
            after_heading = true;
        } else if (line.starts_with("### ")) {
            page += ".SS \"" + std::string(line.substr(4)) + "\"\n";
            paragraph_open = false;
            after_heading = true;
        } else if (line.starts_with("```")) {
            new_block(".PP\n.RS 4\n.nf\n");
            // Moves the outer index up to the closing fence, which the outer loop then steps over.
            // A block without one runs to the end of the document.
            for (++i; i < lines.size() && !lines[i].starts_with("```"); ++i) {
                std::string code = troff_text(lines[i]);
                // Code skips inline_troff, since its asterisks and backticks are literal, so it
                // needs the guard against control characters here.
                if (!code.empty() && (code[0] == '.' || code[0] == '\'')) code = "\\&" + code;
                page += code + "\n";
            }
            page += ".fi\n.RE\n";
        } else if (line.starts_with("- ")) {
            new_block(".IP \\(bu 2\n");
            page += inline_troff(line.substr(2)) + "\n";
            // Set again after new_block cleared it, so that the lines following the bullet
            // continue the item instead of starting a paragraph.
            paragraph_open = true;
        } else if (line.starts_with("|")) {
            // The row of dashes under a header has no text for the page.
            if (lines[i].find("---") != std::string_view::npos) continue;
            // The header row says what the columns are; the rows say it again.
            if (i + 1 < lines.size() && lines[i + 1].starts_with("|---")) continue;
            std::vector<std::string_view> cells = table_cells(line);
            new_block(".TP\n");
            // .TP takes the next line as the tag and what follows as its body, so the first cell
            // must fill exactly one line. Cells a, b, c give the tag a and the body "b; c".
            page += inline_troff(cells.empty() ? "" : cells[0]) + "\n";
            std::string rest;
            for (std::size_t k = 1; k < cells.size(); ++k)
                rest += (k > 1 ? "; " : "") + std::string(cells[k]);
            page += inline_troff(rest) + "\n";
        } else {
            // Only the first line after a break asks for a paragraph; later lines are appended and
            // troff fills them together.
            if (!paragraph_open) {
                if (!after_heading) page += ".PP\n";
                paragraph_open = true;
                after_heading = false;
            }
            // troff breaks the line at leading spaces, so the indent of a continued list item must
            // go.
            while (line.starts_with(" "))
                line.remove_prefix(1);
            page += inline_troff(line) + "\n";
        }
    }
    return page;
}
