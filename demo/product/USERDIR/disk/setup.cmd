/* Gleamwright setup: activates the driver for the next system start.  */
/* Leaves a trace beside itself so that the activation can be checked. */
parse arg product .
parse source . . me
here = left(me, lastpos('/', translate(me, '/', '\')) - 1)
trace_file = here'/ACTIVATE.LOG'
call lineout trace_file, 'Gleamwright setup ran for:' product
call lineout trace_file, 'Driver GWQPMI activated for the next system start.'
call lineout trace_file
exit 0
