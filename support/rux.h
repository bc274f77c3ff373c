// rux: the support library: text comparison and field cutting into
// callers' buffers, text lists, memory, error reports, the program's start,
// output flush and end, the replacement of a file whole or not at all, and
// the function-trace stack.
#ifndef RUX_H
#define RUX_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// RUX_API marks what the library exports; everything else stays hidden.
#if defined(_WIN32)
#if defined(RUX_BUILDING)
#define RUX_API __declspec(dllexport)
#else
#define RUX_API __declspec(dllimport)
#endif
#else
#define RUX_API __attribute__((visibility("default")))
#endif

// RUX_NORETURN marks an operation that never returns to its caller.
#define RUX_NORETURN __attribute__((noreturn))

// Size of every caller's text buffer that an operation writes into ("out").
// A result longer than RUX_BUF_SIZE - 1 characters is cut to that length.
#define RUX_BUF_SIZE 512

#ifdef __cplusplus
extern "C" {
#endif

/// Nonzero when a and b are the same text.
RUX_API int Rux_String_Equal(const char *a, const char *b);

/// Nonzero when the first n characters of a and b are equal (a shorter text
/// compares up to its end).
RUX_API int Rux_String_Equal_Lim(const char *a, const char *b, int n);

/// Nonzero when s begins with prefix.
RUX_API int Rux_String_Equal_Start(const char *s, const char *prefix);

/// How often ch occurs in s.
RUX_API int Rux_String_Char_Occurences(const char *s, char ch);

/// out receives s less its leading blanks (space, tab, LF, VT, FF, CR).
RUX_API void Rux_String_Strip_Leading_Spaces(const char *s, char *out);

/// out receives the first field of s, the part before its first sep; the
/// whole of s when s holds no sep.
RUX_API void Rux_Str_Head_Field(const char *s, char sep, char *out);

/// out receives the last field of s, the part after its last sep; the whole
/// of s when s holds no sep.
RUX_API void Rux_Str_Tail_Field(const char *s, char sep, char *out);

/// out receives s less its last field and the sep in front of it; the empty
/// text when s holds no sep.
RUX_API void Rux_Str_Strip_Tail_Field(const char *s, char sep, char *out);

/// out receives s less its first n fields and the sep behind each: the whole
/// of s for n of 0 or below, the empty text when s holds fewer than n seps.
RUX_API void Rux_Str_Strip_Head_Fields(const char *s, char sep, int n,
                                       char *out);

/// out receives s less the whole run of CR and LF characters at its end.
RUX_API void Rux_Str_Strip_Line_End(const char *s, char *out);

/// Reads a "<key> : <word>" line as the conversion "<key> : %511s" does:
/// s begins with key, then a colon with any blanks before and after it,
/// then the word, which runs to the next blank or the end. out receives the
/// word, cut to RUX_BUF_SIZE - 1 characters, and the call returns nonzero;
/// without a key, a colon or a word it returns 0 and leaves out alone.
RUX_API int Rux_Str_Key_Word(const char *s, const char *key, char *out);

/// Nonzero when s is an optional '+' or '-' followed by one or more decimal
/// digits and nothing else, with a value that fits a signed 32-bit integer.
RUX_API int Rux_Str_Is_Integer(const char *s);

/// Stores the value of s in *value when s passes Rux_Str_Is_Integer and
/// returns nonzero; otherwise leaves *value alone and returns 0.
RUX_API int Rux_Str_To_Int(const char *s, int *value);

/// Reads a number from the start of s as a "%d" conversion does (blanks, an
/// optional sign, digits; whatever follows the digits is ignored). Stores it
/// and returns nonzero when at least one digit is there and the value fits a
/// signed 32-bit integer; otherwise leaves *value alone and returns 0.
RUX_API int Rux_Str_Scan_Int(const char *s, int *value);

/// *str_ptr, null or set by an earlier call, then holds a library copy of s.
/// The earlier copy is released.
RUX_API void Rux_Str_Dyn_Replace(char **str_ptr, const char *s);

/// n zeroed bytes, held until the program ends. An allocation that fails is
/// reported and ends the program.
RUX_API void *Rux_Alloc_Memory(size_t n);

/// Releases block, which Rux_Alloc_Memory gave or Rux_Str_Dyn_Replace set,
/// or does nothing for null. Storage is otherwise held to the end of the
/// program; this is for a caller that must give it back, such as one that
/// repeats its whole job many times in one process.
RUX_API void Rux_Free_Memory(void *block);

/// An ordered list of text lines, each a copy that the list holds.
typedef struct Rux_Textlist Rux_Textlist;

/// A new empty text list.
RUX_API Rux_Textlist *Rux_Textlist_Create(void);

/// Releases list and every line it holds, or does nothing for null; for the
/// same callers as Rux_Free_Memory.
RUX_API void Rux_Textlist_Destroy(Rux_Textlist *list);

/// Adds a copy of s before line pos (counted from 0); a pos of -1, or any
/// pos outside the list, adds it after the last line.
RUX_API void Rux_Textlist_Append(Rux_Textlist *list, const char *s, int pos);

/// The number of lines in the list.
RUX_API int Rux_Textlist_Line_Count(const Rux_Textlist *list);

/// out receives a copy of line i, cut to RUX_BUF_SIZE - 1 characters, and
/// the call returns nonzero; for an i outside the list out receives the
/// empty text and the call returns 0.
RUX_API int Rux_Textlist_Line_Get(const Rux_Textlist *list, int i, char *out);

/// Writes one report to standard error: the context and the code, then each
/// line that is not null. Always returns 0.
RUX_API int Rux_Error_Print(int code, const char *context, const char *line1,
                            const char *line2, const char *line3);

/// Rux_Error_Print's report with one more line: name, a colon, a blank and
/// the system's text for error_number, such as "missing.txt: No such file or
/// directory"; the reason alone when name is null. On Windows a negative
/// error_number other than RUX_ERROR_HELD is a system error code that has
/// no errno, and reads as the system's own text. Always returns 0.
RUX_API int Rux_Error_Print_Reason(int code, const char *context,
                                   const char *line1, const char *line2,
                                   const char *line3, const char *name,
                                   int error_number);

/// Ends the program with exit status 1.
RUX_API RUX_NORETURN void Rux_End_Program(void);

/// Readies the process before the program does anything else. A write past
/// the file-size limit then fails as "File too large" instead of ending the
/// process. Each of standard input, output and error that is closed is
/// opened on the null device for reading, so that no file the program opens
/// takes its number, and writing to a closed output still fails.
RUX_API void Rux_Start_Program(void);

/// Flushes standard output. When some of what was written there did not
/// arrive (a full device, a closed stream), reports it on standard error
/// with the system's reason under context, code 1, and returns 0; otherwise
/// returns nonzero.
RUX_API int Rux_Output_Flush(const char *context);

/// What Rux_Replace_Write tells of a failure: the file, or the folder, that
/// the failed step concerned, and the system's reason as an errno number.
typedef struct Rux_Replace_Error {
    int writing;  // nonzero: the file was judged writable and then not
                  // written whole; 0: it could not be opened or created
    int number;   // the system's reason: an errno, RUX_ERROR_HELD, or on
                  // Windows the negated system error code of one that has
                  // no errno
    char name[RUX_BUF_SIZE];  // the name given, the folder where a new
                              // file could not be created, or a temporary
                              // file that stays because it could not be
                              // removed
} Rux_Replace_Error;

/// Rux_Replace_Error's number where another run of the program held the
/// file past the wait for its lock. It is no errno; Rux_Error_Print_Reason
/// gives its text.
#define RUX_ERROR_HELD (-1)

/// Rux_Replace_Write's flag for tests: a named temporary file even where
/// the system has unnamed ones, so that the named path can be shown on any
/// file system.
#define RUX_REPLACE_NAMED 1

/// Writes the size bytes of text to name so that the file is replaced whole
/// or not at all, where that gives what writing the old file in place would
/// give, only whole; on Windows each LF is stored as CR LF. The new file
/// takes the old one's owner, group, permission bits, extended attributes
/// and inode flags, or for a new file the bits that the umask leaves of
/// 0666; set-id bits and a file capability end as the text's write leaves
/// them, as in place. Where the new file cannot have all of that (a link, a
/// device, a bind mount, a sticky or append-only folder, attributes it
/// cannot take), the old file is cut and written in place, under an
/// advisory lock that other calls wait for up to two seconds. A file the
/// caller may not write fails as writing it in place would, untouched.
/// Returns nonzero when the whole text is in the file; else 0 with error
/// filled and the old file as it was, but for one written in place, which
/// keeps the start of the text. No temporary file stays, unless the system
/// refuses to remove it; error then names it. One call at a time.
RUX_API int Rux_Replace_Write(const char *name, const char *text, size_t size,
                              int flags, Rux_Replace_Error *error);

#ifdef __cplusplus
}
#endif

#endif  // RUX_H
