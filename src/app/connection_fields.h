// The saving-mode dialog's connection fields as the live target takes them.
// The server field follows SQL Server's usual forms: "host", "host\instance",
// "host,port", and "(local)" or "." for this machine.
#pragma once

#include "app/engine_session.h"
#include "writers/ado_database.h"

namespace vx::app {

ST_ConnectionParams ConnectionParamsOf(const ConnectionFields& fields);

}  // namespace vx::app
