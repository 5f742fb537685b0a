# SPDX-License-Identifier: GPL-3.0-or-later
# The include rules of the folders, read from the sources themselves:
#   model/        includes only model/ and the standard C++, C and POSIX headers (and glibc's
#                 stdio_ext.h, for __fpurge)
#   words/        includes nothing of the editor (app/) nor of tavrel-cli (cli/)
#   cli/          includes nothing of the editor (app/)
#   app/editor/   includes nothing of the application shell (app/shell/) nor of tavrel-cli (cli/)
# tavrel_check_include_boundaries(SOURCE_DIR OUT_VAR) sets OUT_VAR to one line per include that
# breaks a rule ("model/x.cpp: <QString>"), empty when there is none. Run as a script
#   cmake -DSOURCE_DIR=<repository> -P cmake/include_boundaries.cmake
# it prints the faults and fails when there are any.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

set(tavrel_standard_headers
  # C++
  algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex
  concepts condition_variable coroutine deque exception execution expected filesystem format
  forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
  iterator latch limits list locale map memory memory_resource mutex new numbers numeric
  optional ostream print queue random ranges ratio regex scoped_allocator semaphore set
  shared_mutex source_location span spanstream sstream stack stacktrace stdexcept stop_token
  streambuf string string_view syncstream system_error thread tuple type_traits typeindex
  typeinfo unordered_map unordered_set utility valarray variant vector version
  cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg
  cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
  # C
  assert.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h
  setjmp.h signal.h stdalign.h stdarg.h stdatomic.h stdbool.h stddef.h stdint.h stdio.h
  stdlib.h stdnoreturn.h string.h tgmath.h threads.h time.h uchar.h wchar.h wctype.h
  # POSIX
  aio.h arpa/inet.h cpio.h dirent.h dlfcn.h fcntl.h fmtmsg.h fnmatch.h ftw.h glob.h grp.h
  iconv.h langinfo.h libgen.h monetary.h mqueue.h ndbm.h net/if.h netdb.h netinet/in.h
  netinet/tcp.h nl_types.h poll.h pthread.h pwd.h regex.h sched.h search.h semaphore.h
  spawn.h strings.h stropts.h syslog.h tar.h termios.h trace.h ulimit.h unistd.h utime.h
  utmpx.h wordexp.h
  sys/ipc.h sys/mman.h sys/msg.h sys/resource.h sys/select.h sys/sem.h sys/shm.h
  sys/socket.h sys/stat.h sys/statvfs.h sys/time.h sys/times.h sys/types.h sys/uio.h
  sys/un.h sys/utsname.h sys/wait.h
  # Linux: extended attributes (POSIX ACLs, security labels), kept when a file is replaced
  sys/xattr.h
  # glibc
  stdio_ext.h)

# Appends to the list out_var "file: spelling" for every include of the files under
# folder (relative to source_dir) that the rule rejects: with mode ONLY_OWN_AND_STANDARD,
# anything but "<folder>/..." and the headers above; with mode NOT, anything that matches the
# regular expression given as the last argument.
function(tavrel_check_folder_includes source_dir folder mode out_var)
  set(faults ${${out_var}})
  file(GLOB_RECURSE sources RELATIVE ${source_dir}
       ${source_dir}/${folder}/*.h ${source_dir}/${folder}/*.cpp)
  list(SORT sources)
  foreach(source ${sources})
    # Only the include lines: other lines may hold the ; and [ that CMake's lists read apart.
    file(STRINGS ${source_dir}/${source} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(bracket ${CMAKE_MATCH_1})
      set(header ${CMAKE_MATCH_2})
      if(bracket STREQUAL "<")
        set(spelling "<${header}>")
      else()
        set(spelling "\"${header}\"")
      endif()
      set(rejected FALSE)
      if(mode STREQUAL "ONLY_OWN_AND_STANDARD")
        if(bracket STREQUAL "\"")
          string(FIND "${header}" "${folder}/" position)
          if(NOT position EQUAL 0)
            set(rejected TRUE)
          endif()
        elseif(NOT header IN_LIST tavrel_standard_headers)
          set(rejected TRUE)
        endif()
      else()
        if(header MATCHES "${ARGV4}")
          set(rejected TRUE)
        endif()
      endif()
      if(rejected)
        list(APPEND faults "${source}: ${spelling}")
      endif()
    endforeach()
  endforeach()
  set(${out_var} ${faults} PARENT_SCOPE)
endfunction()

function(tavrel_check_include_boundaries source_dir out_var)
  set(faults)
  tavrel_check_folder_includes(${source_dir} model ONLY_OWN_AND_STANDARD faults)
  tavrel_check_folder_includes(${source_dir} words NOT faults "(^|/)(app|cli)/")
  tavrel_check_folder_includes(${source_dir} cli NOT faults "(^|/)app/")
  tavrel_check_folder_includes(${source_dir} history NOT faults "(^|/)(app|cli)/")
  tavrel_check_folder_includes(${source_dir} library NOT faults "(^|/)(app|cli|history)/")
  tavrel_check_folder_includes(${source_dir} app/editor NOT faults "(^|/)(shell|cli)/")
  set(${out_var} ${faults} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR)
    message(FATAL_ERROR "Usage: cmake -DSOURCE_DIR=<repository> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  tavrel_check_include_boundaries(${SOURCE_DIR} faults)
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Includes across a folder's boundary:\n  ${text}")
  endif()
  message(STATUS "No include crosses a folder's boundary.")
endif()
