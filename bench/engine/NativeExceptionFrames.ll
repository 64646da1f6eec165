; Five native frames for the exception benchmark, written as the native back
; end writes actions: each calls the next through an invoke whose landing pad
; carries a stack-trace clause; the outermost also carries a catch clause and
; returns the caught exception value. The innermost calls benchRaise (C++).

@frameTrace = global ptr null
@frameCatch = global ptr null

declare i32 @eplPersonality(i32, i32, i64, ptr, ptr)
declare ptr @getExceptionImpl(ptr, ptr)
declare void @noopImpl()
declare void @benchRaise(ptr)

define void @benchFrame1(ptr %thread) personality ptr @eplPersonality {
entry:
  invoke void @benchRaise(ptr %thread) to label %done unwind label %pad
done:
  ret void
pad:
  %lp = landingpad { ptr, i32 } catch ptr @frameTrace
  call void @noopImpl()
  resume { ptr, i32 } %lp
}

define void @benchFrame2(ptr %thread) personality ptr @eplPersonality {
entry:
  invoke void @benchFrame1(ptr %thread) to label %done unwind label %pad
done:
  ret void
pad:
  %lp = landingpad { ptr, i32 } catch ptr @frameTrace
  call void @noopImpl()
  resume { ptr, i32 } %lp
}

define void @benchFrame3(ptr %thread) personality ptr @eplPersonality {
entry:
  invoke void @benchFrame2(ptr %thread) to label %done unwind label %pad
done:
  ret void
pad:
  %lp = landingpad { ptr, i32 } catch ptr @frameTrace
  call void @noopImpl()
  resume { ptr, i32 } %lp
}

define void @benchFrame4(ptr %thread) personality ptr @eplPersonality {
entry:
  invoke void @benchFrame3(ptr %thread) to label %done unwind label %pad
done:
  ret void
pad:
  %lp = landingpad { ptr, i32 } catch ptr @frameTrace
  call void @noopImpl()
  resume { ptr, i32 } %lp
}

define ptr @benchFrame5(ptr %thread) personality ptr @eplPersonality {
entry:
  invoke void @benchFrame4(ptr %thread) to label %done unwind label %pad
done:
  ret ptr null
pad:
  %lp = landingpad { ptr, i32 } catch ptr @frameTrace catch ptr @frameCatch
  %header = extractvalue { ptr, i32 } %lp, 0
  %exception = call ptr @getExceptionImpl(ptr %thread, ptr %header)
  ret ptr %exception
}
