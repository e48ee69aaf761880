# Sets VANTREL_PYTHON_MODULE when the Python module can be built: a Python 3
# with its headers and NumPy, and pybind11. The first python3 on PATH that
# imports NumPy is taken, so a bare pyenv or virtual environment ahead of the
# system's is passed over; -DPython3_EXECUTABLE=... chooses another.
set(VANTREL_PYTHON_MODULE OFF)
if(NOT Python3_EXECUTABLE)
  find_program(_vantrel_path_python3 NAMES python3 NO_CACHE)
  foreach(candidate IN ITEMS ${_vantrel_path_python3} /usr/bin/python3)
    if(EXISTS "${candidate}")
      execute_process(COMMAND "${candidate}" -c "import numpy" RESULT_VARIABLE _vantrel_status
                      OUTPUT_QUIET ERROR_QUIET)
      if(_vantrel_status EQUAL 0)
        set(Python3_EXECUTABLE "${candidate}" CACHE FILEPATH "The Python the module is built for")
        break()
      endif()
    endif()
  endforeach()
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)
# Found after Python3, pybind11 takes that Python.
find_package(pybind11 2.6 CONFIG QUIET)
if(Python3_FOUND AND pybind11_FOUND)
  execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import numpy" RESULT_VARIABLE _vantrel_status
                  OUTPUT_QUIET ERROR_QUIET)
  if(_vantrel_status EQUAL 0)
    set(VANTREL_PYTHON_MODULE ON)
  endif()
endif()
if(VANTREL_PYTHON_MODULE)
  message(STATUS "Python module for ${Python3_EXECUTABLE} (${Python3_VERSION}), pybind11 ${pybind11_VERSION}")
elseif(VANTREL_REQUIRE_PYTHON)
  message(FATAL_ERROR "The Python module needs python3 with its headers (python3-dev), NumPy (python3-numpy) "
                      "and pybind11 (pybind11-dev)")
else()
  message(STATUS "No Python module: it needs python3-dev, python3-numpy and pybind11-dev")
endif()
