#include "lists/services.h"

// Placeholder until the list services are built: a command produces nothing.
namespace vortash {

Outcome service_sendlist(ServiceRequest&) { return Outcome::proceed(); }

Outcome service_subscribe(ServiceRequest&, int& result) {
  result = 0;
  return Outcome::proceed();
}

Outcome service_unsubscribe(ServiceRequest&, int& result) {
  result = 0;
  return Outcome::proceed();
}

}  // namespace vortash
