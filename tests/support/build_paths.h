#pragma once

#include <QString>

// Paths and values only the build knows. Each test program gets them from one small generated
// source of its own rather than from compiler definitions: a definition holding an absolute
// path would differ in every checkout and build folder, and so would defeat the compiler
// cache for every test source.
namespace corvane::test {

/// This test area's data folder in the source tree.
QString testDataDir();
/// The build's folder for pictures, reports and other test output.
QString testOutputDir();
/// The folder holding the pinned npm peers (the local EVM node among them).
QString nodePackagesDir();
/// The built program, or empty where this area does not build against it.
QString builtProgramPath();
/// The program gallery, or empty where this area does not build against it.
QString galleryProgramPath();
/// The project's version as the build sets it.
QString projectVersion();
/// The password file of the PAM stand-in, or empty outside the PAM area.
QString pamPassdb();

} // namespace corvane::test
