/* A tiny engine client in C built out of tree: makes an event, and reads the
 * failure that a refused connection leaves in the thread's slot. */
#include <vqengineclient/engine_client.h>

#include <stdio.h>

int main(void) {
  VQ_Event_Stubs* event;
  int status = 1;
  VQ_EngineInitNoMessaging("oot-c-client");
  event = VQ_CreateEvent("Tick(\"A\",11)", "ticks");
  printf("event %s on %s\n", event->functions->getText(event), event->functions->getChannel(event));
  VQ_DeleteEvent(event);
  if (VQ_ConnectToEngine(NULL, 1) == NULL && VQ_CheckException()) {
    printf("refused: %s\n", VQ_GetExceptionMessage());
    status = 0;
  }
  VQ_EngineShutdown();
  return status;
}
