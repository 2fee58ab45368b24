#pragma once

namespace corvane {

/// The one gate of the optional back end (anonymous authentication, document store, callable
/// functions, analytics, crash reporting, push).
///
/// Every back-end service asks `isAvailable` before it touches or even acquires a back-end
/// facility, and returns its neutral result at once when the answer is false: nothing for a
/// user, id, token or configuration, false for "was it recorded", no values for a watch, no
/// effect for a write or a set-up step. This system never initialises the back end, so the gate
/// stays shut and nothing leaves the process through it.
class FirebaseService {
public:
    /// True exactly when the back end was initialised and the build's options are not
    /// placeholders. Never fails.
    static bool isAvailable();

    /// Test hook: marks the back end initialised (or not), so the gate-open paths can run
    /// against fakes. Nothing else sets this flag.
    static void setInitializedForTesting(bool initialized);
};

} // namespace corvane
