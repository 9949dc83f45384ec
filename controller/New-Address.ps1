# Asks a DialServer for a new address: triggers a Reconnect, waits until the
# server closes the connection (after the whole rotation), reads /status and
# prints the line's new address, or exits non-zero with the reason.
#
# Usage, in Windows PowerShell 5.1:
#   powershell -ExecutionPolicy Bypass -File New-Address.ps1 -Server HOST [-StatusPort 19731] [-WaitSeconds 600]
#
# Exit status: 0 new address printed; 1 the task failed or the address did not
# change; 3 the server could not be reached or answered oddly; 4 no answer
# within WaitSeconds. PowerShell itself refuses a missing or bad parameter.
param(
    [Parameter(Mandatory = $true)][string]$Server,
    [ValidateRange(1, 65535)][int]$StatusPort = 19731,
    [ValidateRange(1, 86400)][int]$WaitSeconds = 600
)

$TriggerPort = 19730
$StatusUrl = "http://${Server}:$StatusPort/status"

function Fail([int]$Status, [string]$Reason) {
    [Console]::Error.WriteLine("new-address: $Reason")
    exit $Status
}

function Read-Status {
    try {
        Invoke-RestMethod -Uri $StatusUrl -TimeoutSec 10
    } catch {
        Fail 3 "no status answer at ${StatusUrl}: $($_.Exception.Message)"
    }
}

# The SocketException inside what a .NET call threw, if any.
function Get-SocketError($Thrown) {
    $e = $Thrown
    while ($e -and -not ($e -is [System.Net.Sockets.SocketException])) { $e = $e.InnerException }
    if ($e) { return $e.SocketErrorCode }
    return $null
}

$before = Read-Status
if ($before.last_task -and -not ($before.last_task.seq -is [int] -or $before.last_task.seq -is [long])) {
    Fail 3 "$StatusUrl has no task numbers (seq): the server is too old, or not a DialServer"
}
# The last task numbered before the trigger: one running now counts, as the
# server runs ours only after it.
$seqBefore = 0
if ($before.running_task) { $seqBefore = [long]$before.running_task.seq }
elseif ($before.last_task) { $seqBefore = [long]$before.last_task.seq }

# One byte, the sending side shut down, then wait until the server closes the
# connection, which it does once the rotation has ended.
$client = New-Object System.Net.Sockets.TcpClient
try {
    try {
        $connecting = $client.BeginConnect($Server, $TriggerPort, $null, $null)
        if (-not $connecting.AsyncWaitHandle.WaitOne(10000)) { throw "no answer within 10 s" }
        $client.EndConnect($connecting)
    } catch {
        Fail 3 "could not trigger ${Server}:${TriggerPort}: $($_.Exception.Message)"
    }
    try {
        $client.GetStream().WriteByte(120)
        $client.Client.Shutdown([System.Net.Sockets.SocketShutdown]::Send)
        $client.Client.ReceiveTimeout = $WaitSeconds * 1000
        $buffer = New-Object byte[] 4096
        while ($client.Client.Receive($buffer) -gt 0) { }
    } catch {
        $code = Get-SocketError $_.Exception
        if ($code -eq [System.Net.Sockets.SocketError]::TimedOut) {
            Fail 4 "the server did not close the trigger connection within $WaitSeconds s"
        }
        # A reset is a close all the same.
        if ($code -ne [System.Net.Sockets.SocketError]::ConnectionReset) {
            Fail 3 "the trigger connection to ${Server}:${TriggerPort} failed: $($_.Exception.Message)"
        }
    }
} finally {
    $client.Close()
}

# The answer is published as the task ends; give it a moment all the same.
$task = $null
for ($attempt = 0; $attempt -lt 50; $attempt++) {
    $task = (Read-Status).last_task
    if ($task -and [long]$task.seq -gt $seqBefore) { break }
    Start-Sleep -Milliseconds 200
}
if (-not $task -or [long]$task.seq -le $seqBefore) {
    Fail 3 "the trigger ran no task: the last task is still number $(if ($task) { $task.seq } else { 0 })"
}

$seq = $task.seq
if ($task.succeeded -ne $true) {
    $statuses = ($task.exit_statuses | ForEach-Object { if ($null -eq $_) { "null" } else { "$_" } }) -join ","
    $addressBefore = if ($task.address_before) { $task.address_before } else { "none" }
    $addressAfter = if ($task.address_after) { $task.address_after } else { "none" }
    # The server's own reason first, where it gives one (with --new-address).
    $told = if ($task.failure) { "$($task.failure); " } else { "" }
    Fail 1 "task $seq failed: ${told}exit statuses $statuses, address before $addressBefore, after $addressAfter"
}
if (-not $task.address_after) { Fail 1 "task $seq left the line without an address" }
if ($task.address_after -eq $task.address_before) { Fail 1 "task $seq kept the same address $($task.address_after)" }
Write-Output $task.address_after
exit 0
