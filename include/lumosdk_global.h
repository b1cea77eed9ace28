#ifndef LUMOSDK_GLOBAL_H
#define LUMOSDK_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(LUMOSDK_BUILD)
#define LUMOSDK_EXPORT Q_DECL_EXPORT
#else
#define LUMOSDK_EXPORT Q_DECL_IMPORT
#endif

#include <memory>

/**
 * The SDK's internal classes, and its public MediaSession, RosterModel and
 * ChatModel.
 */
namespace LumoSdk {

/**
 * The version of the SDK library loaded at run time, packed as
 * LUMOSDK_VERSION (lumosdk_version.h) packs the version of the headers
 * compiled in: compare it with LUMOSDK_VERSION_CHECK(major, minor, patch).
 */
LUMOSDK_EXPORT unsigned int version();
/** The version of the SDK library loaded at run time as text, e.g. "1.0.0". */
LUMOSDK_EXPORT const char *versionString();

} // namespace LumoSdk

/*
 * Every public class with a private half holds it in a
 * std::unique_ptr named d_ptr, created by its constructor and destroyed with
 * it; the private half is never a QObject child, so it has one owner. The
 * private halves are internal classes and live in their layer's namespace,
 * which Q_DECLARE_PRIVATE and Q_DECLARE_PUBLIC cannot name in their friend
 * declarations; these two can. Q_Q works with them; Q_D names the private
 * class unqualified, so a source file using it declares that name with a
 * using-declaration first.
 */
#define LUMO_DECLARE_PRIVATE(PrivateClass) \
    inline PrivateClass *d_func() { return d_ptr.get(); } \
    inline const PrivateClass *d_func() const { return d_ptr.get(); } \
    friend class PrivateClass;

#define LUMO_DECLARE_PUBLIC(Class) \
    inline ::Class *q_func() { return q_ptr; } \
    inline const ::Class *q_func() const { return q_ptr; } \
    friend class ::Class;

#endif
