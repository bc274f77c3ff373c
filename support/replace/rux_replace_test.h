// rux_replace_test: what the replacement's tests share: the fixture, the
// call they make, and the checks that tell which path a run took by the
// file's identity: a new inode (Linux) or file index (Windows) for a
// replacement, the same one for a write in place.
#ifndef RUX_REPLACE_TEST_H
#define RUX_REPLACE_TEST_H

#include <set>
#include <string>

#include "rux.h"
#include "test_util.h"

/// Clears every stand-in's fault switch and record, so that each test
/// starts with the system's own calls; each system's tests define it.
void replace_faults_clear(void);

/// Runs each test in a folder of its own, with no fault set before it and
/// none left after it, though it stopped half-way.
class RuxReplace : public TempDirTest {
   protected:
    void SetUp() override;
    void TearDown() override;
};

/// The names in the folder, the current one unless given.
std::set<std::string> dir_names(const std::string &folder = ".");

/// Each test of a replacement runs with an unnamed temporary file where the
/// system has them, and with a named one.
extern const int write_flags[2];

/// What the last call of replace_with reported.
extern Rux_Replace_Error last_error;

/// Writes text to name; nonzero when the whole text is there.
int replace_with(const std::string &text, int flags = 0,
                 const char *name = "m");

/// The file's identity: it changes when the file is replaced, and stays
/// when the file is written in place; 0 where name opens no file.
unsigned long long identity_of(const char *name);

/// Checks that a new file took name: its identity is no longer
/// old_identity, it holds text as a text-mode write stores it, and the
/// current folder holds names and nothing else.
void expect_replaced(const char *name, unsigned long long old_identity,
                     const std::string &text,
                     const std::set<std::string> &names = {"m"});

/// Checks the same of an old file written through name, which keeps its
/// identity.
void expect_in_place(const char *name, unsigned long long old_identity,
                     const std::string &text,
                     const std::set<std::string> &names = {"m"});

/// Checks what the last call reported of its failure: whether the file had
/// been judged writable, the reason, and the name the failure concerned.
void expect_failure(bool writing, int reason, const char *name);

#endif  // RUX_REPLACE_TEST_H
