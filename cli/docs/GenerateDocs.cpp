// Makes the manual page ravelmont-verify(1) and the bash and zsh completions from the help text,
// at build time, so that none of them can drift from --help. The layout it reads is described
// in HelpText.h.
//   ravelmont-verify-docs --version V --man FILE --bash FILE --zsh FILE

#include "HelpText.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

struct Entry {
    QString term;
    QStringList text; // lines
};

// One part of a section: a paragraph, an entry of a list, or lines to show as they are.
struct Part {
    enum Kind { Paragraph, ListEntry, Literal } kind = Paragraph;
    Entry entry;       // ListEntry
    QStringList lines; // Paragraph, Literal
};

struct Section {
    QString heading; // as in the help, without its colon
    QList<Part> parts;
};

struct Help {
    QStringList synopsis;
    QList<QStringList> description; // paragraphs
    QList<Section> sections;
};

int indentOf(const QString& line) {
    int n = 0;
    while (n < line.size() && line.at(n) == u' ')
        ++n;
    return n;
}

bool isHeading(const QString& line) {
    return !line.isEmpty() && !line.at(0).isSpace() && line.endsWith(u':');
}

bool isExamples(const QString& heading) {
    return heading.startsWith(QStringLiteral("Examples"));
}

// The lines of a section, read as entries, paragraphs and (in the examples) commands.
QList<Part> readSection(const QString& heading, const QStringList& lines) {
    QList<Part> parts;
    bool newParagraph = true; // an empty line ends a paragraph
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.trimmed().isEmpty()) {
            newParagraph = true;
            continue;
        }
        const int indent = indentOf(line);
        const QString content = line.mid(indent);
        if (isExamples(heading)) {
            const Part::Kind kind = indent >= 4 ? Part::Literal : Part::Paragraph;
            if (parts.isEmpty() || parts.last().kind != kind || newParagraph)
                parts.append({kind, {}, {}});
            newParagraph = false;
            parts.last().lines << (kind == Part::Literal ? line.mid(4) : content);
            continue;
        }
        const qsizetype gap = content.indexOf(QStringLiteral("  "));
        const bool deeperNext =
            i + 1 < lines.size() && indentOf(lines.at(i + 1)) > indent && !lines.at(i + 1).trimmed().isEmpty();
        if (gap > 0 || deeperNext) {
            Part part{Part::ListEntry, {}, {}};
            part.entry.term = gap > 0 ? content.left(gap) : content;
            if (gap > 0)
                part.entry.text << content.mid(gap).trimmed();
            while (i + 1 < lines.size() && indentOf(lines.at(i + 1)) > indent && !lines.at(i + 1).trimmed().isEmpty())
                part.entry.text << lines.at(++i).trimmed();
            parts.append(part);
            newParagraph = true;
            continue;
        }
        if (parts.isEmpty() || parts.last().kind != Part::Paragraph || newParagraph)
            parts.append({Part::Paragraph, {}, {}});
        newParagraph = false;
        parts.last().lines << content;
    }
    return parts;
}

Help readHelp(const QString& text) {
    Help help;
    const QStringList lines = text.split(u'\n');
    qsizetype i = 0;
    // The synopsis: "Usage:" and the lines below it, to the first empty one.
    for (; i < lines.size() && !lines.at(i).trimmed().isEmpty(); ++i) {
        QString line = lines.at(i).trimmed();
        if (line.startsWith(QStringLiteral("Usage:")))
            line = line.mid(6).trimmed();
        help.synopsis << line;
    }
    // The description: paragraphs at the left margin, to the first heading.
    QStringList paragraph;
    for (; i < lines.size() && !isHeading(lines.at(i)); ++i) {
        if (lines.at(i).trimmed().isEmpty()) {
            if (!paragraph.isEmpty())
                help.description << paragraph;
            paragraph.clear();
        } else {
            paragraph << lines.at(i);
        }
    }
    if (!paragraph.isEmpty())
        help.description << paragraph;
    while (i < lines.size()) {
        Section section;
        section.heading = lines.at(i++).chopped(1);
        QStringList body;
        for (; i < lines.size() && !isHeading(lines.at(i)); ++i)
            body << lines.at(i);
        section.parts = readSection(section.heading, body);
        help.sections << section;
    }
    return help;
}

// ---- The manual page ----

// Text as roff reads it: backslashes and minus signs escaped, no line starting as a request.
QString roff(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\e");
        else if (c == u'-')
            out += QStringLiteral("\\-");
        else
            out += c;
    }
    if (out.startsWith(u'.') || out.startsWith(u'\''))
        out.prepend(QStringLiteral("\\&"));
    return out;
}

// An option's term: its names bold, its value's name in italics.
QString roffTerm(const QString& term, bool list) {
    if (!list)
        return QStringLiteral("\\fB") + roff(term) + QStringLiteral("\\fR");
    QStringList words;
    for (const QString& word : term.split(u' ', Qt::SkipEmptyParts)) {
        const bool name = word.startsWith(u'-') || !word.at(0).isUpper();
        words << (name ? QStringLiteral("\\fB") : QStringLiteral("\\fI")) + roff(word) + QStringLiteral("\\fR");
    }
    return words.join(u' ');
}

QString sectionName(const QString& heading) {
    const QString name = heading.section(QStringLiteral(" ("), 0, 0);
    static const QMap<QString, QString> names{{QStringLiteral("Result files"), QStringLiteral("FILES")}};
    return names.value(name, name.toUpper());
}

QString manPage(const Help& help, const QString& version) {
    QString page;
    page += QStringLiteral(".\\\" Made from ravelmont-verify --help by ravelmont-verify-docs; do not edit.\n");
    page += QStringLiteral(".TH RAVELMONT\\-VERIFY 1 \"\" \"ravelmont-verify %1\" \"User Commands\"\n").arg(version);
    page += QStringLiteral(".SH NAME\nravelmont\\-verify \\- %1\n").arg(roff(HelpSummary()));
    page += QStringLiteral(".SH SYNOPSIS\n");
    for (const QString& line : help.synopsis) {
        const QString program = line.section(u' ', 0, 0);
        page += QStringLiteral(".B %1\n%2\n.br\n").arg(roff(program), roff(line.section(u' ', 1)));
    }
    page += QStringLiteral(".SH DESCRIPTION\n");
    for (const QStringList& paragraph : help.description) {
        page += QStringLiteral(".PP\n");
        for (const QString& line : paragraph)
            page += roff(line) + u'\n';
    }
    for (const Section& section : help.sections) {
        const QString name = sectionName(section.heading);
        page += QStringLiteral(".SH %1\n").arg(name.contains(u' ') ? QString(u'"' + name + u'"') : name);
        if (section.heading.contains(QStringLiteral(" (")))
            page += QStringLiteral(".PP\n%1:\n").arg(roff(section.heading));
        const bool options = name == QStringLiteral("OPTIONS");
        for (const Part& part : section.parts) {
            switch (part.kind) {
            case Part::Paragraph:
                page += QStringLiteral(".PP\n");
                for (const QString& line : part.lines)
                    page += roff(line) + u'\n';
                break;
            case Part::Literal:
                page += QStringLiteral(".PP\n.RS 4\n.nf\n");
                for (const QString& line : part.lines)
                    page += roff(line) + u'\n';
                page += QStringLiteral(".fi\n.RE\n");
                break;
            case Part::ListEntry:
                page += QStringLiteral(".TP\n") + roffTerm(part.entry.term, options) + u'\n';
                for (const QString& line : part.entry.text)
                    page += roff(line) + u'\n';
                break;
            }
        }
    }
    return page;
}

// ---- The completions ----

struct Option {
    QStringList names; // "--url", or "-h" and "--help"
    QString value;     // the value's name ("URL", "FILE", "DIR", "N"); empty for a flag
    QString text;      // its description, to its first clause
};

QList<Option> options(const Help& help) {
    QList<Option> found;
    for (const Section& section : help.sections) {
        if (sectionName(section.heading) != QStringLiteral("OPTIONS"))
            continue;
        for (const Part& part : section.parts) {
            if (part.kind != Part::ListEntry || !part.entry.term.startsWith(u'-'))
                continue;
            Option option;
            for (QString word : part.entry.term.split(u' ', Qt::SkipEmptyParts)) {
                if (word.endsWith(u','))
                    word.chop(1);
                if (word.startsWith(u'-'))
                    option.names << word;
                else
                    option.value = word;
            }
            // The first clause: up to "; ", " (" or ": ".
            QString text = part.entry.text.join(u' ');
            for (const QString& end : {QStringLiteral("; "), QStringLiteral(" ("), QStringLiteral(": ")})
                if (const qsizetype at = text.indexOf(end); at > 0)
                    text.truncate(at);
            option.text = text;
            found << option;
        }
    }
    return found;
}

QString bashCompletion(const QList<Option>& all) {
    QStringList names;
    QStringList files;
    QStringList folders;
    QStringList values;
    for (const Option& option : all) {
        names << option.names;
        if (option.value == QStringLiteral("FILE"))
            files << option.names;
        else if (option.value == QStringLiteral("DIR"))
            folders << option.names;
        else if (!option.value.isEmpty())
            values << option.names;
    }
    QString script =
        QStringLiteral(R"(# bash completion for ravelmont-verify; made from its --help by ravelmont-verify-docs.
_ravelmont_verify() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    case $prev in
        %1)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        %2)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        %3)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "%4" -- "$cur")
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -F _ravelmont_verify ravelmont-verify
)");
    return script.arg(folders.join(u'|'), files.join(u'|'), values.join(u'|'), names.join(u' '));
}

QString zshCompletion(const QList<Option>& all) {
    QString script = QStringLiteral("#compdef ravelmont-verify\n"
                                    "# zsh completion for ravelmont-verify; made from its --help by "
                                    "ravelmont-verify-docs.\n_arguments -s \\\n");
    for (const Option& option : all) {
        QString text = option.text;
        text.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
        text.replace(u'[', QStringLiteral("\\[")).replace(u']', QStringLiteral("\\]"));
        QString action;
        if (option.value == QStringLiteral("FILE"))
            action = QStringLiteral(":file:_files");
        else if (option.value == QStringLiteral("DIR"))
            action = QStringLiteral(":folder:_files -/");
        else if (option.value == QStringLiteral("URL"))
            action = QStringLiteral(":URL:_urls");
        else if (!option.value.isEmpty())
            action = QStringLiteral(":") + option.value.toLower() + QStringLiteral(": ");
        if (option.names.size() > 1)
            script += QStringLiteral("    '(%1)'{%2}'[%3]%4' \\\n")
                          .arg(option.names.join(u' '), option.names.join(u','), text, action);
        else
            script += QStringLiteral("    '%1[%2]%3' \\\n").arg(option.names.first(), text, action);
    }
    script += QStringLiteral("    '*:address list:_files'\n");
    return script;
}

bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 || !file.flush()) {
        std::fprintf(stderr, "ravelmont-verify-docs: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QMap<QString, QString> outputs;
    for (int i = 1; i + 1 < argc; i += 2)
        outputs.insert(QString::fromLocal8Bit(argv[i]), QString::fromLocal8Bit(argv[i + 1]));
    const QString version = outputs.value(QStringLiteral("--version"));
    if (argc % 2 != 1 || version.isEmpty()) {
        std::fputs("usage: ravelmont-verify-docs --version V [--man FILE] [--bash FILE] [--zsh FILE]\n", stderr);
        return 2;
    }
    const Help help = readHelp(HelpText());
    const QList<Option> all = options(help);
    if (all.isEmpty() || help.synopsis.isEmpty() || help.description.isEmpty()) {
        std::fputs("ravelmont-verify-docs: the help text has lost its layout (see cli/HelpText.h)\n", stderr);
        return 1;
    }
    bool written = true;
    if (outputs.contains(QStringLiteral("--man")))
        written = writeFile(outputs.value(QStringLiteral("--man")), manPage(help, version)) && written;
    if (outputs.contains(QStringLiteral("--bash")))
        written = writeFile(outputs.value(QStringLiteral("--bash")), bashCompletion(all)) && written;
    if (outputs.contains(QStringLiteral("--zsh")))
        written = writeFile(outputs.value(QStringLiteral("--zsh")), zshCompletion(all)) && written;
    return written ? 0 : 1;
}
