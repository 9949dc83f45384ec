# Asks a DialServer for a new address: triggers a Reconnect, waits until the
# server closes the connection (after the whole rotation), finds its own task
# in /status and prints the line's new address, or exits non-zero with the
# reason.
#
# Usage, in Windows PowerShell 5.1:
#   powershell -ExecutionPolicy Bypass -File New-Address.ps1 -Server HOST [-StatusPort 19731] [-WaitSeconds 600]
#
# Exit status: 0 new address printed; 1 the task failed or the address did not
# change; 2 a missing or wrong parameter; 3 the server could not be reached,
# answered oddly or ran no task for this trigger; 4 no answer within
# WaitSeconds.
#
# The parameters are read here rather than by PowerShell, which would ask for
# a missing one (and so stall an unattended run) and end with status 1 on a
# wrong one.

function Fail([int]$Status, [string]$Reason) {
    [Console]::Error.WriteLine("new-address: $Reason")
    exit $Status
}

$Usage = "usage: New-Address.ps1 -Server HOST [-StatusPort 19731] [-WaitSeconds 600]"
$Given = @{ Server = $null; StatusPort = "19731"; WaitSeconds = "600" }
for ($at = 0; $at -lt $args.Count; $at++) {
    $word = "$($args[$at])"
    if (-not ($word -match '^-(Server|StatusPort|WaitSeconds)(:(.*))?$')) {
        # A host alone, first, names the server as -Server does.
        if ($at -eq 0 -and $word -notlike "-*") { $Given.Server = $word; continue }
        Fail 2 "unknown parameter ${word}: $Usage"
    }
    $name = @{ server = "Server"; statusport = "StatusPort"; waitseconds = "WaitSeconds" }[$Matches[1].ToLower()]
    if ($Matches[2]) {
        $Given[$name] = $Matches[3]
    } elseif ($at + 1 -lt $args.Count) {
        $at++
        $Given[$name] = "$($args[$at])"
    } else {
        Fail 2 "-$name needs a value: $Usage"
    }
}
$Server = $Given.Server
if (-not $Server) { Fail 2 "no -Server given: $Usage" }
if ($Given.StatusPort -notmatch '^[0-9]{1,5}$' -or [int]$Given.StatusPort -lt 1 -or [int]$Given.StatusPort -gt 65535) {
    Fail 2 "-StatusPort is not a port (1 to 65535): $($Given.StatusPort)"
}
if ($Given.WaitSeconds -notmatch '^[0-9]{1,5}$' -or [int]$Given.WaitSeconds -lt 1 -or [int]$Given.WaitSeconds -gt 86400) {
    Fail 2 "-WaitSeconds is not a whole number of seconds (1 to 86400): $($Given.WaitSeconds)"
}
$StatusPort = [int]$Given.StatusPort
$WaitSeconds = [int]$Given.WaitSeconds

$TriggerPort = 19730
$StatusUrl = "http://${Server}:$StatusPort/status"

# A task numbered by a whole number, as JSON gives it.
function Test-Numbered($Task) {
    return ($Task.seq -is [int] -or $Task.seq -is [long])
}

# The status answer: an object whose running and last task are each null or
# numbered.
function Read-Status {
    try {
        $status = Invoke-RestMethod -Uri $StatusUrl -TimeoutSec 10
    } catch {
        Fail 3 "no status answer at ${StatusUrl}: $($_.Exception.Message)"
    }
    if (-not ($status -is [System.Management.Automation.PSCustomObject]) -or
        ($status.running_task -and -not (Test-Numbered $status.running_task)) -or
        ($status.last_task -and -not (Test-Numbered $status.last_task))) {
        Fail 3 "$StatusUrl has no task numbers (seq): the server is too old, or not a DialServer"
    }
    return $status
}

# The SocketException inside what a .NET call threw, if any.
function Get-SocketError($Thrown) {
    $e = $Thrown
    while ($e -and -not ($e -is [System.Net.Sockets.SocketException])) { $e = $e.InnerException }
    if ($e) { return $e.SocketErrorCode }
    return $null
}

# This trigger's task: the one whose client is this connection, after the
# task numbered before it (any, when the server has restarted since and
# numbers from 1 again). With $Anyone, for a controller whose address a
# router translates, the newest trigger's task after it.
function Find-OwnTask($Status, [string]$Me, $StartedBefore, [long]$SeqBefore, [bool]$Anyone) {
    $tasks = if ($null -ne $Status.recent_tasks) { @($Status.recent_tasks) } else { @($Status.last_task) }
    $restarted = "$($Status.started)" -ne "$StartedBefore"
    $after = @($tasks | Where-Object {
            $_ -and (Test-Numbered $_) -and $null -ne $_.client -and ($restarted -or [long]$_.seq -gt $SeqBefore)
        })
    $mine = @($after | Where-Object { $_.client -eq $Me })
    if ($mine.Count -gt 0) { return $mine[0] }
    if ($Anyone -and $after.Count -gt 0) { return $after[0] }
    return $null
}

$before = Read-Status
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
        # As the server names the trigger's client.
        $me = "$($client.Client.LocalEndPoint.Address):$($client.Client.LocalEndPoint.Port)"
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
for ($look = 0; $look -lt 50; $look++) {
    $task = Find-OwnTask (Read-Status) $me $before.started $seqBefore ($look -ge 10)
    if ($task) { break }
    Start-Sleep -Milliseconds 200
}
if (-not $task) { Fail 3 "the trigger ran no task: no task of client $me after number $seqBefore" }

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
