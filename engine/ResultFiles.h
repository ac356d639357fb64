#pragma once

#include <QString>
#include <map>
#include <sys/types.h>
#include <vector>

// The four result files of a run, each held open from its first line to the run's end, with a
// reserve of descriptors taken when the run starts: a run that meets the open-file limit still
// writes every line, since its workers are the ones that fail to get a descriptor. A line always
// goes to the regular file that stands at the file's name: when the name changed hands (the file
// was deleted, replaced), it is opened anew, never through a symbolic link.
class ResultFiles {
public:
    explicit ResultFiles(QString folder) : folder_(std::move(folder)) {}
    ~ResultFiles() { closeAll(); }
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;

    // Between two runs: the files of the next run go to another folder.
    void setFolder(QString folder) {
        closeAll();
        folder_ = std::move(folder);
    }
    QString path(const QString& name) const { return folder_ + QLatin1Char('/') + name; }
    // Takes the reserve: one descriptor for each file that may still have to be opened.
    void reserveDescriptors();
    // Starts a file: deleted first unless kept; its first line creates it.
    void start(const QString& name, bool keep);
    // Appends text whole or not at all; false with reason set when it could not be written.
    bool append(const QString& name, const QString& text, QString* reason);
    bool isEmpty(const QString& name) const;
    void closeAll();

private:
    struct OpenFile {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };
    bool reopen(const QString& name, OpenFile& file, QString* reason);

    QString folder_;
    std::map<QString, OpenFile> files_;
    std::vector<int> reserve_;
};
