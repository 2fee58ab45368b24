# The Qt and standard headers nearly all sources include, precompiled for every target.
# They are named as system headers, not through a file of ours: CMake writes an included
# file's absolute path into the generated header, which would make every checkout's
# precompiled header, and so every object built with it, miss the compiler cache.
set(CORVANE_PCH_HEADERS
  <QtCore> <QtNetwork> <QtGui> <QtWidgets> <QCoro/QCoroTask>
  <algorithm> <functional> <memory> <optional> <stdexcept> <string> <vector>
  <boost/multiprecision/cpp_int.hpp>)
