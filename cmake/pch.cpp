// The file that makes a set of precompiled headers (cmake/precompiledheaders.cmake).
