# SPDX-License-Identifier: MIT
# `cpack -G DEB`: a package for each toolkit plugin built (plugins/), read
# by cmake/debian.cmake, which gives each its copyright file and changelog:
#   rasflt-pixbuf-loader  pixbuf  the gdk-pixbuf loader and the thumbnailer
#                                 entry; activates gdk-pixbuf's trigger on
#                                 its loader folder, which rebuilds the
#                                 loader cache
#   rasflt-qt6-plugin     qt6     the Qt 6 image plugin
#   rasflt-qt5-plugin     qt5     the Qt 5 image plugin
# Their dependencies come from dpkg-shlibdeps: each plugin holds the module
# and its kernel and needs no package of ours.
set(RASFLT_PLUGIN_COMPONENTS "")
set(plugin_note "
.
The module is linked into the plugin with a host kernel of its own, so it
works beside any other program or plugin that uses rasflt.")
if(TARGET pixbufloader_rasflt)
  list(APPEND RASFLT_PLUGIN_COMPONENTS pixbuf)
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_NAME rasflt-pixbuf-loader)
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PIXBUF_DESCRIPTION "Sun raster image loader for gdk-pixbuf (rasflt)
A gdk-pixbuf loader that reads and writes Sun raster images (.ras) through
the rasflt filter module, so that GNOME and GTK programs open them and file
managers show their thumbnails. It reads every depth and type rastool reads
and writes plain or byte-encoded files.${plugin_note}")
  # The loader folder's trigger (libgdk-pixbuf-2.0-0 takes interest in it)
  # refreshes loaders.cache when the package is installed or removed.
  file(WRITE ${CMAKE_BINARY_DIR}/debian/pixbuf/triggers
       "activate-noawait /usr/${RASFLT_PIXBUF_LOADER_DIR}\n")
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/pixbuf/triggers)
  # The thumbnailer entry runs gdk-pixbuf-thumbnailer.
  set(CPACK_DEBIAN_PIXBUF_PACKAGE_RECOMMENDS "libgdk-pixbuf2.0-bin, shared-mime-info")
endif()
foreach(major 6 5)
  if(TARGET rasflt_qt${major})
    list(APPEND RASFLT_PLUGIN_COMPONENTS qt${major})
    set(CPACK_DEBIAN_QT${major}_PACKAGE_NAME rasflt-qt${major}-plugin)
    set(CPACK_DEBIAN_QT${major}_PACKAGE_SECTION graphics)
    set(CPACK_DEBIAN_QT${major}_DESCRIPTION "Sun raster image plugin for Qt ${major} (rasflt)
A Qt ${major} image format plugin that reads and writes Sun raster images
(.ras) through the rasflt filter module, for every Qt ${major} program and for
KDE's thumbnails. It reads from files and from sequential devices, every
depth and type rastool reads, and is the handler Qt takes for the format
beside KImageFormats' (in Qt 5).${plugin_note}")
  endif()
endforeach()
