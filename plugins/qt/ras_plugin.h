// SPDX-License-Identifier: MIT
// The plugin that hands Qt the Sun raster handler (ras_handler.h) for the
// formats of ras_plugin.json.
#ifndef RASFLT_PLUGINS_QT_RAS_PLUGIN_H
#define RASFLT_PLUGINS_QT_RAS_PLUGIN_H

#include <QImageIOPlugin>

class RasPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "ras_plugin.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

#endif  // RASFLT_PLUGINS_QT_RAS_PLUGIN_H
