; Native frames for the exception tests, written as the code generator writes
; action functions: eplPersonality as personality, invokes whose landing pads
; name clause globals (each holding the address of a clause record that the
; test fills in), and a catch path that takes the exception with
; getExceptionImpl. Compiled position-independent by the build into an object
; of the test program.
;
;   nativeOuter(thread, out) -> nativeMiddle -> passThroughFrame (C++) -> nativeInner -> raiseFromTest (C++)
;
; nativeOuter catches (stack-trace clause first, then the catch clause) and
; returns the selector, storing the exception value in *out; the other two
; carry only stack-trace clauses and resume when entered.

@outerTrace = global ptr null
@outerCatch = global ptr null
@middleTrace = global ptr null
@innerTrace = global ptr null

declare i32 @eplPersonality(i32, i32, i64, ptr, ptr)
declare ptr @getExceptionImpl(ptr, ptr)
declare void @noopImpl()
declare void @raiseFromTest(ptr)
declare void @passThroughFrame(ptr)
declare void @landingPadEntered(i32)

define void @nativeInner(ptr %thread) personality ptr @eplPersonality {
entry:
  invoke void @raiseFromTest(ptr %thread) to label %done unwind label %pad
done:
  ret void
pad:
  %lp = landingpad { ptr, i32 } catch ptr @innerTrace
  call void @landingPadEntered(i32 3)
  call void @noopImpl()
  resume { ptr, i32 } %lp
}

define void @nativeMiddle(ptr %thread) personality ptr @eplPersonality {
entry:
  invoke void @passThroughFrame(ptr %thread) to label %done unwind label %pad
done:
  ret void
pad:
  %lp = landingpad { ptr, i32 } catch ptr @middleTrace
  call void @landingPadEntered(i32 2)
  call void @noopImpl()
  resume { ptr, i32 } %lp
}

define i64 @nativeOuter(ptr %thread, ptr %out) personality ptr @eplPersonality {
entry:
  invoke void @nativeMiddle(ptr %thread) to label %done unwind label %pad
done:
  ret i64 0
pad:
  %lp = landingpad { ptr, i32 } catch ptr @outerTrace catch ptr @outerCatch
  call void @landingPadEntered(i32 1)
  %header = extractvalue { ptr, i32 } %lp, 0
  %selector = extractvalue { ptr, i32 } %lp, 1
  %exception = call ptr @getExceptionImpl(ptr %thread, ptr %header)
  store ptr %exception, ptr %out
  %wide = zext i32 %selector to i64
  ret i64 %wide
}

; A native frame without any landing pad: the raise passes it untouched.
define void @nativeWithoutPads(ptr %thread) personality ptr @eplPersonality {
entry:
  call void @raiseFromTest(ptr %thread)
  ret void
}
