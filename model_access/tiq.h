// tiq: the model-access library's interface, of which this build provides
// the initialisation.
#ifndef TIQ_H
#define TIQ_H

#if defined(_WIN32)
#if defined(TIQ_BUILDING)
#define TIQ_API __declspec(dllexport)
#else
#define TIQ_API __declspec(dllimport)
#endif
#else
#define TIQ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/// Prepares the library for use. This build has nothing to prepare: it
/// ignores its arguments and returns 0.
TIQ_API int Tiq_Init(int api_level, int options, int flags);

#ifdef __cplusplus
}
#endif

#endif  // TIQ_H
